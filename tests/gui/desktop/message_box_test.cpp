// Message boxes as both programs show them (the application's filter from
// setUpDesktop): the caption whole in the title bar, whoever draws it, and a
// request to maximise the fixed-size box refused without harm; where the
// toolkit would draw the frame (Wayland under mutter), with minimise and
// maximise buttons on every window, a title bar of the box's own instead.
// Runs on X11 and on Wayland.
#include "common/platform/message_box_fit.h"
#include "common/platform/window_frame.h"

#include <QApplication>
#include <QMessageBox>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {

// What changes in a box while it is shown.
enum class Change { None, LongerText, Icon, InformativeText };

void apply(QMessageBox& box, Change change) {
    switch (change) {
    case Change::None:
        break;
    case Change::LongerText:
        box.setText(QStringLiteral("下载升级包失败，请检查网络连接后重试。\n"
                                   "若问题仍然存在，请联系系统管理员。\n第三行"));
        break;
    case Change::Icon:
        box.setIcon(QMessageBox::Warning);
        break;
    case Change::InformativeText:
        box.setInformativeText(QStringLiteral("服务器地址：http://192.168.1.20/login"));
        break;
    }
}

QWidget* ownCaption(QMessageBox& box) {
    return box.findChild<QWidget*>(QStringLiteral("kv_caption"), Qt::FindDirectChildrenOnly);
}

} // namespace

Q_DECLARE_METATYPE(Change)

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->installEventFilter(new kv::MessageBoxCaptionFit(qApp)); }

    void captionFitsAndMaximisingIsRefused_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("short caption") << QStringLiteral("提示") << QStringLiteral("无法连接到升级服务器！");
        QTest::newRow("long caption, short text")
            << QStringLiteral("澜岳猎头客户端") << QStringLiteral("好");
    }
    void captionFitsAndMaximisingIsRefused() {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QWindow* native = box.windowHandle();
        QCOMPARE(native->minimumSize(), native->maximumSize());
        QVERIFY(box.frameGeometry().width() >= kv::MessageBoxCaptionFit::widthForCaption(box));

        const QSize size = box.size();
        native->setWindowStates(native->windowStates() | Qt::WindowMaximized);
        for (int round = 0; round < 10; ++round) {
            box.repaint();
            QTest::qWait(30);
        }
        QTRY_VERIFY(!(native->windowStates() & Qt::WindowMaximized));
        QCOMPARE(box.size(), size);
        QVERIFY(box.isVisible());
    }

    // The bar spans the box, shows the caption whole and lies over none of
    // the box's contents, also when the box lays itself out again while
    // shown; the toolkit draws no frame around it. On X11 the window
    // manager's frame stays and nothing is added.
    void ownTitleBarWhereTheToolkitDrawsFrames_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Change>("change");
        QTest::newRow("as shown") << QStringLiteral("提示") << Change::None;
        QTest::newRow("long caption") << QStringLiteral("澜岳猎头客户端——升级程序") << Change::None;
        QTest::newRow("text made longer") << QStringLiteral("提示") << Change::LongerText;
        QTest::newRow("icon added") << QStringLiteral("提示") << Change::Icon;
        QTest::newRow("informative text added") << QStringLiteral("提示") << Change::InformativeText;
    }
    void ownTitleBarWhereTheToolkitDrawsFrames() {
        QFETCH(QString, caption);
        QFETCH(Change, change);
        QMessageBox box(QMessageBox::NoIcon, caption, QStringLiteral("好"), QMessageBox::Ok);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        apply(box, change);
        QTest::qWait(0); // the box's posted layout requests
        QWidget* bar = ownCaption(box);
        if (!kv::toolkitDrawsFrames()) {
            QVERIFY(!bar);
            QVERIFY(!(box.windowFlags() & Qt::FramelessWindowHint));
            return;
        }
        QVERIFY2(bar, "the toolkit's frame, with minimise and maximise, around the box");
        QVERIFY(box.windowHandle()->flags() & Qt::FramelessWindowHint);
        QCOMPARE(box.windowHandle()->frameMargins(), QMargins());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), QRect(0, 0, box.width(), kv::kOwnCaptionHeight));
        QVERIFY(bar->findChild<QToolButton*>(QStringLiteral("kv_caption_close")));
        QVERIFY(box.width() >= kv::MessageBoxCaptionFit::widthForCaption(box));
        int shown = 0;
        for (QWidget* child : box.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child == bar || !child->isVisible())
                continue;
            ++shown;
            const QByteArray name = child->objectName().toUtf8() + ' ' +
                                    child->metaObject()->className();
            QVERIFY2(child->y() >= kv::kOwnCaptionHeight, name.constData());
            QVERIFY2(child->geometry().bottom() < box.height(), name.constData());
        }
        QVERIFY(shown >= 2); // the text and the buttons at least
        // The box keeps its fixed size with the bar in it.
        QCOMPARE(box.windowHandle()->minimumSize(), box.windowHandle()->maximumSize());
    }

    // The bar's close button asks the box to close, as a window manager's
    // would: a box with a button that stands for closing closes, one
    // without refuses.
    void captionCloseButtonRequestsClosing_data() {
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<bool>("closes");
        QTest::newRow("OK only") << QMessageBox::StandardButtons(QMessageBox::Ok) << true;
        // Neither stands for closing (no No, no Cancel).
        QTest::newRow("save or discard") << (QMessageBox::Save | QMessageBox::Discard) << false;
    }
    void captionCloseButtonRequestsClosing() {
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(bool, closes);
        if (!kv::toolkitDrawsFrames())
            QSKIP("the window manager draws the frame here");
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("继续吗？"),
                        buttons);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QWidget* bar = ownCaption(box);
        QVERIFY(bar);
        auto* close = bar->findChild<QToolButton*>(QStringLiteral("kv_caption_close"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_COMPARE(box.isVisible(), !closes);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
