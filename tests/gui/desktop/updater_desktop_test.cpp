// The real updater on a desktop with a window manager, watched from outside:
// its window asks for a frame with a title and no title-bar buttons (the
// Motif hints, which are what the program controls: some window managers keep
// a close button whatever they say), shows exactly its caption, and stays on
// screen and at work when the window manager asks it to close.
#include "common/platform/window_frame.h"
#include "tests/gui/desktop/wm_view.h"
#include "tests/support/standin_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstdint>

using desktop_test::WmView;

namespace {

constexpr int kWait = 30000;
const QString kCaption = QStringLiteral("升级程序");

// A stand-in client: a script that records its start, carrying the version
// record (2.0.0.0) the updater reads, on a 4-byte boundary as in a program file.
QByteArray standInClient(const QString& record) {
    QByteArray bytes = "#!/bin/sh\necho \"$@\" >> '" + record.toUtf8() + "'\nexit 0\n";
    bytes.append(QByteArray((4 - bytes.size() % 4) % 4, '#'));
    const std::array<std::uint32_t, 13> fixedInfo{0xFEEF04BD, 0x00010000, 2u << 16, 0, 2u << 16,
                                                  0,          0x3F,       0,       4, 1,
                                                  0,          0,          0};
    for (std::uint32_t item : fixedInfo)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char((item >> shift) & 0xFF));
    return bytes;
}

} // namespace

class UpdaterDesktopTest : public QObject {
    Q_OBJECT
    kv::test::StandinServer server;
    WmView wm;

private slots:
    void initTestCase() {
        QVERIFY2(wm.connected(), "no X display");
        QVERIFY2(!wm.windowManager().isEmpty(),
                 "no window manager: run through tests/support/with-window-manager");
    }

    void asksForNoButtonsAndRefusesToClose() {
        QTemporaryDir root;
        const QString folder = root.filePath("install");
        const QString run = root.filePath("run");
        QDir().mkpath(folder);
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile client(folder + "/kelvara");
        QVERIFY(client.open(QIODevice::WriteOnly));
        client.write(standInClient(root.filePath("started.txt")));
        client.close();
        client.setPermissions(client.permissions() | QFile::ExeOwner);
        QVERIFY(QFile::copy(KV_UPDATER_PROGRAM, folder + "/updater"));

        // The check never ends: the window stays at work.
        server.reset();
        server.setSwitch("document", "stall");
        QProcess updater;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVARA_UPDATE_URL", QString::fromStdString(server.url("/clientlastupdate")));
        env.insert("XDG_RUNTIME_DIR", run);
        updater.setProcessEnvironment(env);
        updater.setWorkingDirectory(folder);
        updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        updater.start(folder + "/updater", QStringList());
        QVERIFY(updater.waitForStarted(kWait));

        unsigned long window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = wm.windowOf(updater.processId(), kCaption)), kWait);
        QCOMPARE(wm.captionsOf(updater.processId()), QStringList{kCaption});
        // flags, functions, decorations: a border and a title; moving only.
        const QList<unsigned long> hints = wm.items(window, "_MOTIF_WM_HINTS");
        QVERIFY(hints.size() >= 3);
        QCOMPARE(hints.mid(0, 3),
                 (QList<unsigned long>{kv::kMotifFlagFunctions | kv::kMotifFlagDecorations,
                                       kv::kMotifFunctionMove,
                                       kv::kMotifDecorationBorder | kv::kMotifDecorationTitle}));
        QCOMPARE(wm.geometry(window).size(), QSize(429, 108));

        // The close button of the frame, then Alt+F4 on the focused window.
        wm.requestClose(window);
        QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window)});
        QTRY_COMPARE(wm.activeWindow(), window);
        QProcess::execute("xdotool", {"key", "alt+F4"});
        // Nothing may change: give the requests time to arrive and be refused.
        QTest::qWait(1500);
        QCOMPARE(updater.state(), QProcess::Running);
        QCOMPARE(wm.windowOf(updater.processId(), kCaption), window);
        QVERIFY(!QFile::exists(root.filePath("started.txt")));

        updater.kill();
        updater.waitForFinished(kWait);
        server.reset();
    }
};

QTEST_GUILESS_MAIN(UpdaterDesktopTest)
#include "updater_desktop_test.moc"
