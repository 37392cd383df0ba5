// The update window's logic in-process against the stand-in update host: the
// real TForm1, threads, transfer and installation; message boxes are answered
// through the MessageBox hook and the end of the application is recorded.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/gui/desktop/fixed_size_window.h"
#include "tests/gui/updater/install_fixture.h"
#include "tests/support/standin_server.h"
#include "tests/support/zip_writer.h"
#include "updater/message_box.h"
#include "common/platform/window_frame.h"
#include "updater/tform1.h"

namespace fs = std::filesystem;
using kv::test::makeZip;
using kv::test::readFile;
using kv::test::writeFile;
using kv::test::ZipEntry;
using namespace kv::updater;

namespace {

struct Box {
    QString caption, text;
    MessageBox::Icon icon;
    QString status; // the window's status line behind the box, if shown
};

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast of the colour against the picture's pixels in rect.
double leastContrast(const QImage& picture, const QRect& rect, const QColor& colour) {
    double least = 21;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            least = std::min(least, contrast(colour, picture.pixelColor(x, y)));
    return least;
}

QList<int> statesOf(const QSignalSpy& ticks) {
    QList<int> states;
    for (const QList<QVariant>& tick : ticks)
        states << tick.at(0).toInt();
    return states;
}

QString boxTexts(const QList<Box>& boxes) {
    QStringList texts;
    for (const Box& b : boxes)
        texts << b.caption + ":" + b.text;
    return texts.join(" / ");
}

} // namespace

class TForm1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::test::StandinServer> server;
    std::unique_ptr<InstallFolder> install;
    std::unique_ptr<TForm1> form;
    QList<Box> boxes;
    int ended = 0;

    // A document offering one package for clients from 1.0.0.0 on.
    // (An entry without text would make the list be skipped.)
    void offer(const std::string& packageUrl, const std::string& removal = "nothing.txt") {
        server->putFile("/clientlastupdate",
                        "<update>\n  <version>2.1.0.0</version>\n  <packages>\n"
                        "    <p ver=\"1.0.0.0\" download=\"" + packageUrl + "\">" + removal +
                            "</p>\n  </packages>\n</update>\n",
                        "text/xml");
    }

    // The window as the program makes it, with a fast tick when wanted.
    void open(int tickMs = 5) {
        form = std::make_unique<TForm1>(install->folder(), server->url("/clientlastupdate"));
        form->setTickInterval(tickMs);
        form->setEndApplication([this] { ++ended; });
        form->show();
    }

    bool hasBox(const QString& text) const {
        for (const Box& b : boxes)
            if (b.text == text)
                return true;
        return false;
    }

private slots:
    void initTestCase() {
        server = std::make_unique<kv::test::StandinServer>();
        MessageBox::setHook([this](const QString& caption, const QString& text, MessageBox::Icon icon) {
            const bool status = form && form->lblConnectState->isVisible();
            boxes.append({caption, text, icon, status ? form->lblConnectState->text() : QString()});
        });
    }
    void init() {
        server->reset();
        install = std::make_unique<InstallFolder>();
        boxes.clear();
        ended = 0;
    }
    void cleanup() {
        form.reset();
        install.reset();
    }

    void designValues() {
        open(3'600'000);
        QCOMPARE(form->windowTitle(), QStringLiteral("升级程序"));
        // Its own icon (the test sets none for the application), at the title
        // bar's size and twice that.
        const QList<QSize> iconSizes = form->windowIcon().availableSizes();
        QVERIFY(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(32, 32)));
        QCOMPARE(kv::designArea(*form).size(), QSize(429, 108));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
        QCOMPARE(form->img1->geometry(), QRect(0, 0, 433, 113));
        QVERIFY(!form->img1->pixmap().isNull());
        QCOMPARE(form->lblConnectState->geometry(), QRect(25, 32, 368, 13));
        QCOMPARE(form->lblConnectState->text(), QStringLiteral("正在检查更新..."));
        QCOMPARE(form->lbl1->pos(), QPoint(25, 32));
        QCOMPARE(form->lbl1->text(), QStringLiteral("正在下载："));
        QCOMPARE(form->lblprecent->pos(), QPoint(144, 80));
        QCOMPARE(form->lblprecent->text(), QStringLiteral("0%"));
        QCOMPARE(form->pbDownPatch->geometry(), QRect(97, 24, 289, 25));
        QCOMPARE(form->pbDownPatch->value(), 0);
        QCOMPARE(form->btnCancel->geometry(), QRect(273, 64, 81, 25));
        QCOMPARE(form->btnCancel->text(), QStringLiteral("取消(&C)"));
        for (QLabel* l : {form->lbl1, form->lblConnectState, form->lblprecent})
            QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(form->lblConnectState->isVisible());
        QVERIFY(!form->lbl1->isVisible() && !form->lblprecent->isVisible());
        QVERIFY(!form->pbDownPatch->isVisible() && !form->btnCancel->isVisible());
        QVERIFY(form->tmrUpdateState->isActive());
        // The user cannot close it.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QVERIFY(form->geUpdateVersion("2.0.0.0"));
        QVERIFY(!form->geUpdateVersion("2.0.0.1"));
        QCOMPARE(ended, 0);
    }

    void textsStandOutFromTheBackground() {
        // Every colour a visible label takes, against every pixel of the
        // picture under the label. The blue of a cancel goes to the status
        // line while it is hidden, so it is never read.
        open(3'600'000);
        const QImage picture = form->img1->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(433, 113)); // it fills the client area
        const QFontMetrics metrics(form->lblprecent->font());
        const QRect percent(form->lblprecent->pos(), metrics.size(0, QStringLiteral("100%")));
        const QRect status = form->lblConnectState->geometry();
        const QRect downloading = form->lbl1->geometry();
        const QColor white(Qt::white);
        for (const QRect& rect : {status, downloading, percent}) {
            QVERIFY(picture.rect().contains(rect));
            const double least = leastContrast(picture, rect, white);
            QVERIFY2(least >= 4.5, qPrintable(QString::number(least)));
        }
        // The green of "准备更新", as the window sets it once an update is found.
        const double least = leastContrast(picture, status, TForm1::kPreparingGreen);
        QVERIFY2(least >= 4.5, qPrintable(QString::number(least)));
    }

    void upToDate() {
        server->putFile("/clientlastupdate", "<u><version>2.0.0.0</version></u>", "text/xml");
        open();
        QTRY_COMPARE(ended, 1);
        QVERIFY(form->lblConnectState->text().startsWith(QStringLiteral("正在检查更新...")));
        QVERIFY(form->lblConnectState->text().endsWith(QStringLiteral("已是最新版！")));
        QCOMPARE(form->updateState(), int(usLaunchClient));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(boxTexts(boxes), QString());
        QVERIFY(!form->tmrUpdateState->isActive());
    }

    // Each state is acted on as soon as it comes, in the same order: with the
    // fallback tick an hour away, the first tick and the check's end alone
    // lead to the client's start.
    void upToDateWithoutWaiting() {
        server->putFile("/clientlastupdate", "<u><version>1.0.0.0</version></u>", "text/xml");
        open(3'600'000);
        QSignalSpy ticks(form.get(), &TForm1::ticked);
        QTRY_COMPARE(ended, 1);
        QCOMPARE(statesOf(ticks), (QList<int>{usStart, usUpToDate, usLaunchClient}));
        QCOMPARE(form->lblConnectState->text(), QStringLiteral("正在检查更新...已是最新版！"));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // An update: "准备更新" stays for the one-second tick, to be read; the end
    // of the transfer leads to the installation at once.
    void updateStatesInOrder() {
        // Sent in 100 blocks 10 ms apart: the download view has its tick.
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("a.txt", std::string(100'000, 'a'))}));
        offer(server->url("/packages/p.zip?block=1000"));
        open(300);
        QSignalSpy ticks(form.get(), &TForm1::ticked);
        QTRY_COMPARE(ended, 1);
        QList<int> states = statesOf(ticks);
        states.removeAll(usChecking); // a slow check adds dots
        QCOMPARE(states, (QList<int>{usStart, usUpdateFound, usDownloading, usDownloaded}));
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:升级成功！"));
    }

    void upToDateTicksByHand() {
        // Ticks driven by hand (the timer stopped, so nothing wakes it): two
        // ticks after the check ends, one shows the text, the next starts the client.
        server->putFile("/clientlastupdate", "<u><version>1.0.0.0</version></u>", "text/xml");
        open(3'600'000);
        form->tmrUpdateState->stop();
        form->tmrUpdateStateTimer();
        QCOMPARE(form->updateState(), int(usChecking));
        QTRY_COMPARE(form->updateState(), int(usUpToDate));
        form->tmrUpdateStateTimer();
        QCOMPARE(form->lblConnectState->text(), QStringLiteral("正在检查更新...已是最新版！"));
        QCOMPARE(ended, 0);
        form->tmrUpdateStateTimer();
        QCOMPARE(ended, 1);
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void checkingAppendsDots() {
        server->setSwitch("document", "stall"); // the check stays in usChecking
        open(3'600'000);
        form->tmrUpdateState->stop(); // ticks by hand
        form->tmrUpdateStateTimer();
        QCOMPARE(form->updateState(), int(usChecking));
        for (int i = 1; i <= 12; ++i)
            form->tmrUpdateStateTimer();
        QCOMPARE(form->lblConnectState->text(), QStringLiteral("正在检查更新...") + QString(12, '.'));
        QCOMPARE(form->lblConnectState->size(), QSize(368, 13)); // fixed size: shows what fits
        QCOMPARE(ended, 0);
        // A fresh stand-in for the next test; the stalled check then fails.
        server = std::make_unique<kv::test::StandinServer>();
        QTRY_COMPARE(form->updateState(), int(usServerUnreachable));
    }

    void updateInstalled() {
        fs::create_directories(install->path("oldfolder/inner"));
        writeFile(install->path("oldfolder/inner/x"), "x");
        writeFile(install->path("old.dll"), "old");
        writeFile(install->path("update.zip"), std::string(500'000, 'L')); // leftover of a failed run
        const std::string package = makeZip({
            ZipEntry::windowsFile("kelvara", InstallFolder::clientBytes(), true),
            ZipEntry::directory("plugins/"),
            ZipEntry::file("plugins/deep/new.so", std::string(300'000, 'n'), true),
            ZipEntry::windowsFile("docs\\readme.txt", "readme", false),
        });
        server->putFile("/store/u.zip", package);
        offer(server->url("/packages/u.zip"), "old.dll,oldfolder,");
        open();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:升级成功！"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::None);
        QCOMPARE(readFile(install->path("plugins/deep/new.so")), std::string(300'000, 'n'));
        QCOMPARE(readFile(install->path("docs/readme.txt")), std::string("readme"));
        QVERIFY(!fs::exists(install->path("old.dll")));
        QVERIFY(!fs::exists(install->path("oldfolder")));
        QVERIFY(!fs::exists(install->path("update.zip")));
        QVERIFY(fs::is_directory(install->folder()));
        // The replaced client kept its permission bits, so it still runs.
        QCOMPARE(fs::status(install->path("kelvara")).permissions() & fs::perms::owner_exec,
                 fs::perms::owner_exec);
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(form->pbDownPatch->maximum(), int(package.size()));
        QCOMPARE(form->pbDownPatch->value(), int(package.size()));
        QCOMPARE(form->lblprecent->text(), QStringLiteral("100%"));
        QCOMPARE(form->lblConnectState->palette().color(QPalette::WindowText), QColor(0, 150, 0));
        // Behind the message the window says it too, the download view gone.
        QCOMPARE(boxes[0].status, QStringLiteral("升级成功！"));
        QVERIFY(form->lblConnectState->isVisible());
        QVERIFY(!form->lbl1->isVisible() && !form->lblprecent->isVisible());
        QVERIFY(!form->pbDownPatch->isVisible());
        QVERIFY(!form->btnCancel->isVisible());
        QCOMPARE(server->requestCount("/packages/u.zip"), 1);
    }

    void notSupported() {
        offer(server->url("/packages/none.zip"));
        server->putFile("/clientlastupdate",
                        "<u><version>3.0.0.0</version><l><e ver=\"2.5.0.0\" download=\"x\">a</e></l></u>",
                        "text/xml");
        open();
        QTRY_COMPARE(ended, 1);
        QVERIFY(form->lblConnectState->text().endsWith(QStringLiteral("此版本不支持更新！")));
        QCOMPARE(boxTexts(boxes), QString());
        QTRY_COMPARE(install->started(), std::string("startup\n"));
        QCOMPARE(server->requestCount("/packages/none.zip"), 0);
    }

    void serverUnreachable_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no server") << "closed";
        QTest::newRow("not well formed") << "malformed";
        QTest::newRow("error status") << "error";
    }
    void serverUnreachable() {
        QFETCH(QString, how);
        std::string url = server->url("/clientlastupdate");
        if (how == "closed")
            url = "http://127.0.0.1:1/clientlastupdate";
        else
            server->setSwitch("document", how.toStdString());
        form = std::make_unique<TForm1>(install->folder(), url);
        form->setTickInterval(5);
        form->setEndApplication([this] { ++ended; });
        form->show();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:无法连接到升级服务器！"));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void damagedArchive() {
        std::vector<ZipEntry> entries{ZipEntry::file("kelvara", "must not be installed"),
                                      ZipEntry::file("data.bin", std::string(100'000, 'd'), false)};
        server->putFile("/store/bad.zip", makeZip(entries));
        offer(server->url("/packages/bad.zip?mode=damaged"), "kelvara");
        open();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("error"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Error);
        // What failed in Chinese first, the reader's own text after it.
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("升级包安装失败，原有文件未作改动！\n\n")) &&
                     boxes[0].text.size() > 20,
                 qPrintable(boxes[0].text));
        QVERIFY(!hasBox(QStringLiteral("升级成功！")));
        QVERIFY(fs::exists(install->path("update.zip")));
        QVERIFY(!fs::exists(install->path("data.bin")));
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes());
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // A package that would write outside the folder is refused as a whole,
    // and, refused, it is not kept.
    void dotDotEntryRefused() {
        offer(server->url("/packages/dotdot.zip"));
        open();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("提示"));
        QVERIFY(boxes[0].text.startsWith(
            QStringLiteral("升级内容会改动用户数据或安装文件夹以外的文件，已拒绝本次更新！")));
        QVERIFY(boxes[0].text.contains(QStringLiteral("../outside.txt")));
        QVERIFY(!fs::exists(install->root() + "/outside.txt"));
        QVERIFY(!fs::exists(install->path("fine.txt")));
        QVERIFY(!fs::exists(install->path("update.zip")));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // The body of an error status is no package: one network message, no
    // installation tried, nothing left.
    void errorStatusIsANetworkFailure() {
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("a.txt", "a")}));
        offer(server->url("/packages/p.zip?mode=status"));
        open();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Information);
        QCOMPARE(boxes[0].text, QStringLiteral("请检查网络！\n\nHTTP status 404"));
        QVERIFY(!fs::exists(install->path("a.txt")));
        QVERIFY(!fs::exists(install->path("update.zip")));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // Installed, but the new client is no program: the user is told and the
    // updater ends, instead of waiting for ever with no way to close it.
    void clientThatCannotStartAfterAnUpdateIsReported() {
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("kelvara", "not a program", true)}));
        offer(server->url("/packages/p.zip"));
        open();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:升级成功！ / 提示:无法启动客户端程序！\n\n") +
                                      QString::fromStdString(install->path("kelvara")));
        QCOMPARE(install->started(), std::string());
    }

    void noLengthWaitsForCancel() {
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("a.txt", "a")}));
        offer(server->url("/packages/p.zip?mode=nolength"));
        open();
        QTRY_VERIFY(hasBox(QStringLiteral("请检查网络！")));
        QTRY_VERIFY(form->btnCancel->isVisible()); // the download view stays
        QCOMPARE(form->updateState(), int(usDownloading));
        QVERIFY(!form->tmrUpdateState->isActive());
        QCOMPARE(ended, 0);
        form->btnCancel->click();
        QTRY_COMPARE(ended, 1);
        QVERIFY(hasBox(QStringLiteral("更新被取消！")));
        QVERIFY(!fs::exists(install->path("a.txt")));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    // Maximising the window in the middle of a download (a frame's button, a
    // window manager's key) changes nothing: the window keeps its size and the
    // download view, and the run still ends as the user decides.
    void maximiseRequestDuringTransfer() {
        const std::string package = makeZip({ZipEntry::file("data.bin", std::string(100'000, 'd'))});
        server->putFile("/store/m.zip", package);
        offer(server->url("/packages/m.zip?mode=stall"));
        open();
        QTRY_COMPARE(form->pbDownPatch->value(), int(package.size() / 2));
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        kv::test::requestMaximiseAndRepaint(*form);
        QCOMPARE(form->updateState(), int(usDownloading));
        QCOMPARE(ended, 0);
        form->btnCancel->click();
        QTRY_COMPARE(ended, 1);
    }

    void cancelDuringStalledTransfer() {
        std::vector<ZipEntry> entries{ZipEntry::file("kelvara", "must not be installed"),
                                      ZipEntry::file("data.bin", std::string(100'000, 'd'))};
        const std::string package = makeZip(entries);
        server->putFile("/store/s.zip", package);
        offer(server->url("/packages/s.zip?mode=stall"));
        open();
        QTRY_VERIFY(form->btnCancel->isVisible());
        QTRY_COMPARE(form->pbDownPatch->value(), int(package.size() / 2));
        QTRY_COMPARE(form->lblprecent->text(), QStringLiteral("50%"));
        QVERIFY(form->lbl1->isVisible() && form->pbDownPatch->isVisible() && form->lblprecent->isVisible());
        QVERIFY(!form->lblConnectState->isVisible());
        QVERIFY(!form->tmrUpdateState->isActive()); // nothing polls during the transfer
        form->btnCancel->click();
        QCOMPARE(form->updateState(), int(usCancelled));
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:更新被取消！"));
        QVERIFY(form->lblConnectState->text().endsWith(QStringLiteral("已取消！")));
        QCOMPARE(form->lblConnectState->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // A transfer that ends after the cancel changes nothing.
        std::thread([this] { form->IdHTTP1WorkEnd(); }).join();
        QTest::qWait(50);
        QCOMPARE(form->updateState(), int(usCancelled));
        QVERIFY(!form->tmrUpdateState->isActive());
        QCOMPARE(ended, 1);
        QCOMPARE(readFile(install->path("kelvara")), InstallFolder::clientBytes());
        QVERIFY(!fs::exists(install->path("data.bin")));
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }

    void cancelAfterTransferEndDoesNothing() {
        server->putFile("/store/p.zip", makeZip({ZipEntry::file("a.txt", "a")}));
        offer(server->url("/packages/p.zip"));
        open(3'600'000);
        form->tmrUpdateState->stop(); // ticks by hand until the transfer's end wakes it
        form->tmrUpdateStateTimer();
        QTRY_COMPARE(form->updateState(), int(usUpdateFound));
        form->tmrUpdateStateTimer(); // creates the download thread
        QTRY_COMPARE(form->updateState(), int(usDownloaded));
        form->btnCancelClick();
        QCOMPARE(form->updateState(), int(usDownloaded));
        // The end notification restarts the tick and wakes it: the installation.
        QTRY_COMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:升级成功！"));
        QCOMPARE(readFile(install->path("a.txt")), std::string("a"));
        // A second tick in the same state installs nothing twice.
        form->tmrUpdateStateTimer();
        QCOMPARE(boxes.size(), 1);
    }

    void progressShowsPercentages() {
        open(3'600'000);
        std::thread([this] { form->IdHTTP1WorkBegin(2048); }).join();
        QTRY_COMPARE(form->pbDownPatch->maximum(), 2048);
        QCOMPARE(form->lblprecent->text(), QStringLiteral("0%"));
        const char* expected[] = {"25%", "50%", "75%", "100%"};
        for (int i = 1; i <= 4; ++i) {
            std::thread([this, i] { form->IdHTTP1Work(512 * i); }).join();
            QTRY_COMPARE(form->lblprecent->text(), QString::fromLatin1(expected[i - 1]));
            QCOMPARE(form->pbDownPatch->value(), 512 * i);
        }
        // Above the 32-bit range of received * 100.
        std::thread([this] {
            form->IdHTTP1WorkBegin(40'000'000);
            form->IdHTTP1Work(30'000'000);
        }).join();
        QTRY_COMPARE(form->lblprecent->text(), QStringLiteral("75%"));
        QCOMPARE(form->pbDownPatch->value(), 30'000'000);
        // No announced length: the handler fails before anything is shown.
        bool threw = false;
        std::thread([this, &threw] {
            try {
                form->IdHTTP1WorkBegin(0);
            } catch (const std::exception&) {
                threw = true;
            }
        }).join();
        QVERIFY(threw);
        QTest::qWait(20);
        QCOMPARE(form->lblprecent->text(), QStringLiteral("75%"));
    }

    void missingClient() {
        install = std::make_unique<InstallFolder>(false);
        open();
        QCOMPARE(ended, 1);
        QCOMPARE(boxTexts(boxes), QStringLiteral("提示:没有发现文件！"));
        QVERIFY(!form->tmrUpdateState->isActive());
        QTest::qWait(50);
        QCOMPARE(server->requestCount("/clientlastupdate"), 0);
        QCOMPARE(install->started(), std::string());
    }

    void clientThatCannotStartIsRetried() {
        server->putFile("/clientlastupdate", "<u><version>2.0.0.0</version></u>", "text/xml");
        open(3'600'000);
        fs::permissions(install->path("kelvara"), fs::perms(0644)); // version readable, not runnable
        form->tmrUpdateState->stop(); // ticks by hand
        form->tmrUpdateStateTimer();
        QTRY_COMPARE(form->updateState(), int(usUpToDate));
        form->tmrUpdateStateTimer();
        form->tmrUpdateStateTimer(); // the start fails: nothing shown, nothing ends
        QCOMPARE(ended, 0);
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(form->updateState(), int(usLaunchClient));
        fs::permissions(install->path("kelvara"), fs::perms(0755));
        form->tmrUpdateStateTimer(); // the next tick tries again
        QCOMPARE(ended, 1);
        QTRY_COMPARE(install->started(), std::string("startup\n"));
    }
};

QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
