// Both programs' windows as the desktop set-up leaves them, in-process and
// under a locale that is not Chinese (the test runs with LANG=C): the
// toolkit's own texts in Chinese, one font of the designed cell height for
// the main window's menus and tabs, the dialogs and the updater, message
// boxes wide enough for their captions, and background pictures as dense as
// the screen (at 100 % and, in a process of its own, at 200 %).
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "common/platform/design_font.h"
#include "common/platform/desktop_setup.h"
#include "updater/tform1.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QtTest>

namespace {

bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// What a reader sees of a font: its family and the size of its letters.
QString look(const QFont& font) {
    return QFontInfo(font).family() + QLatin1Char('/') +
           QString::number(QFontMetricsF(font).height(), 'f', 2);
}

// The mean difference of two pictures of the same size, in levels of 0..255
// per channel.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * left.width() * left.height());
}

} // namespace

class DesktopLookTest : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsAreChinese() {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("x"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QMessageBox question(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("x"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        for (QAbstractButton* button : question.buttons())
            QVERIFY2(hasChinese(button->text()), qPrintable(button->text()));
    }

    void saveDialogAndOverwriteQuestionAreChinese() {
        QTemporaryDir folder;
        QFile existing(folder.filePath("resume.doc"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        QFileDialog dialog(nullptr, QString(), folder.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QStringLiteral("resume.doc"));
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QAbstractButton* save = nullptr;
        for (QAbstractButton* button : buttons->buttons()) {
            QVERIFY2(hasChinese(button->text()), qPrintable(button->text()));
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                save = button;
        }
        QVERIFY(save);

        QString question;
        QStringList answers;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            question = box->text();
            for (QAbstractButton* button : box->buttons())
                answers << button->text();
            box->button(QMessageBox::No)->click();
        });
        answer.start(20);
        save->click(); // the file exists: the dialog asks first
        QTRY_VERIFY(!question.isEmpty());
        QVERIFY2(hasChinese(question) && question.contains(QStringLiteral("resume.doc")),
                 qPrintable(question));
        QCOMPARE(answers.size(), 2);
        for (const QString& text : answers)
            QVERIFY2(hasChinese(text), qPrintable(text));
    }

    void pageContextMenuIsChinese_data() {
        QTest::addColumn<int>("action");
        QTest::newRow("save page") << int(QWebEnginePage::SavePage);
        QTest::newRow("open link in new tab") << int(QWebEnginePage::OpenLinkInNewTab);
        QTest::newRow("copy link") << int(QWebEnginePage::CopyLinkToClipboard);
        QTest::newRow("copy") << int(QWebEnginePage::Copy);
        QTest::newRow("paste") << int(QWebEnginePage::Paste);
    }
    void pageContextMenuIsChinese() {
        // The page's context menu is built from these actions.
        QFETCH(int, action);
        QWebEnginePage page;
        const QString text = page.action(QWebEnginePage::WebAction(action))->text();
        QVERIFY2(hasChinese(text), qPrintable(text));
    }

    void cellHeights_data() {
        QTest::addColumn<int>("cellHeight");
        for (int height : {10, 13, 16, 24})
            QTest::addRow("%d px", height) << height;
    }
    void cellHeights() {
        // The largest size within the cell: one pixel more would not fit.
        QFETCH(int, cellHeight);
        const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QFont font = kv::fontForCellHeight(general, cellHeight);
        QCOMPARE(QFontInfo(font).family(), QFontInfo(general).family());
        QVERIFY(QFontMetrics(font).height() <= cellHeight);
        font.setPixelSize(font.pixelSize() + 1);
        QVERIFY(QFontMetrics(font).height() > cellHeight);
    }

    void designFontStandsInForTheMissingOne() {
        if (kv::hasFontFamily(QString::fromLatin1(kv::kDesignFontFamily)))
            QSKIP("the designed font is installed here; it is used as it is");
        const QFont font = kv::designFont();
        QCOMPARE(QFontInfo(font).family(),
                 QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
        QCOMPARE(QFontMetrics(font).height(), kv::kDesignCellHeight);
        QCOMPARE(look(QApplication::font()), look(font));
    }

    void windowsReadAlike() {
        TfrmMain main;
        TfrmSetUrl setUrl;
        TfrmJobUrl jobUrl;
        kv::updater::TForm1 updater("/nonexistent/", "http://127.0.0.1:1/clientlastupdate");
        updater.setTickInterval(3'600'000);
        const QFont design = kv::designFont();
        const QList<QWidget*> texts{main.mmZx,      main.pgcMain->tabBar(),   main.mmJobUrlList,
                                    setUrl.lbl1,    setUrl.btnOk,             &jobUrl,
                                    updater.lblConnectState, updater.btnCancel};
        for (QWidget* widget : texts) {
            // The same font asked for (a missing one would be replaced by
            // whatever the font system finds), and the same letters shown.
            QCOMPARE(widget->font().family(), design.family());
            QCOMPARE(look(widget->font()), look(design));
        }
    }

    // Each background picture comes as dense as the screen: at 200 % the
    // toolkit takes its @2x, with twice the pixels in each direction, which
    // shows the same picture as the plain one. A screen's scale is the
    // process's, hence the second run below.
    void backgroundPicturesMatchTheScreen_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("design");
        QTest::newRow("server address dialog")
            << QStringLiteral(":/dialogs/set_url_background.jpg") << QSize(480, 221);
        QTest::newRow("job sites dialog")
            << QStringLiteral(":/dialogs/job_url_background.jpg") << QSize(672, 382);
        QTest::newRow("updater") << QStringLiteral(":/updater/background.jpg") << QSize(433, 113);
    }
    void backgroundPicturesMatchTheScreen() {
        QFETCH(QString, path);
        QFETCH(QSize, design);
        const qreal ratio = qApp->devicePixelRatio();
        const QByteArray expected = qgetenv("KV_EXPECT_PIXEL_RATIO");
        if (!expected.isEmpty())
            QCOMPARE(ratio, expected.toDouble());
        const QPixmap picture = QIcon(path).pixmap(design);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.size(), design * ratio);
        const QImage plain(path);
        QCOMPARE(plain.size(), design);
        const QImage averaged =
            picture.toImage().scaled(design, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = meanDifference(plain, averaged);
        QVERIFY2(difference < 2.5, qPrintable(QString::number(difference)));
    }
    // The windows show their background through the same route, so they take
    // the @2x picture where the screen has the density for it.
    void windowsShowTheirPictureAtTheScreenDensity() {
        TfrmSetUrl setUrl;
        TfrmJobUrl jobUrl;
        kv::updater::TForm1 updater("/nonexistent/", "http://127.0.0.1:1/clientlastupdate");
        for (const QLabel* picture : {setUrl.img1, jobUrl.img1, updater.img1})
            QCOMPARE(picture->pixmap().devicePixelRatio(), qApp->devicePixelRatio());
    }
    void backgroundPicturesAtTwiceTheDensity() {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        environment.insert(QStringLiteral("KV_EXPECT_PIXEL_RATIO"), QStringLiteral("2"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("backgroundPicturesMatchTheScreen"),
                   QStringLiteral("windowsShowTheirPictureAtTheScreenDensity")});
        QVERIFY(run.waitForFinished(120'000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 qPrintable(output));
        // All three pictures were looked at, not skipped.
        QCOMPARE(output.count(QStringLiteral("PASS   : DesktopLookTest::backgroundPicturesMatchTheScreen(")),
                 3);
        QVERIFY2(output.contains(
                     QStringLiteral("PASS   : DesktopLookTest::windowsShowTheirPictureAtTheScreenDensity()")),
                 qPrintable(output));
    }

    void messageBoxesFitTheirCaptions_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("client's error report") << QStringLiteral("澜岳猎头客户端")
                                               << QStringLiteral("x");
        QTest::newRow("updater's error box") << QStringLiteral("error") << QStringLiteral("x");
        QTest::newRow("notice") << QStringLiteral("提示") << QStringLiteral("升级成功！");
        QTest::newRow("long caption")
            << QStringLiteral("澜岳猎头管理系统客户端 2.0 澜岳猎头客户端") << QStringLiteral("x");
    }
    void messageBoxesFitTheirCaptions() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The caption in a bold title font, and room for the window icon and
        // three buttons about as high as the title.
        QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        title.setBold(true);
        const QFontMetrics metrics(title);
        QVERIFY2(box.width() >= metrics.horizontalAdvance(caption) + 4 * metrics.height(),
                 qPrintable(QString::number(box.width())));
        QCOMPARE(box.windowTitle(), caption);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kv::setUpDesktop(app, {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")});
    DesktopLookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_look_test.moc"
