// A second start brings the running client forward: its request reaches the
// running instance with the activation token the desktop gave the second
// start, and the window asks the window manager or the compositor to be
// activated with it. Runs on X11 (openbox, mutter's Xwayland) and on Wayland
// (mutter), where only a token lets a window come forward.
#include "client/app/bring_to_front.h"
#include "common/platform/instance_raise.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const char kToken[] = "XDG_ACTIVATION_TOKEN";
const QByteArray kNotRaised = "<not raised>";

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

class BringForwardTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qunsetenv(kToken); }

    void tokenTravelsWithTheRequest_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("none") << QByteArray() << QByteArray();
        QTest::newRow("a compositor's") << QByteArray("gnome-shell/kelvara/4711-0-host_TIME1234")
                                        << QByteArray("gnome-shell/kelvara/4711-0-host_TIME1234");
        QTest::newRow("longest") << QByteArray(kv::kMaxActivationToken, 't')
                                 << QByteArray(kv::kMaxActivationToken, 't');
        // Not a token's shape: the raise goes on without it.
        QTest::newRow("too long") << QByteArray(kv::kMaxActivationToken + 1, 't') << QByteArray();
        QTest::newRow("a blank") << QByteArray("one two") << QByteArray();
        QTest::newRow("a line break") << QByteArray("one\ntwo") << QByteArray();
        QTest::newRow("a control") << QByteArray("one\x01two") << QByteArray();
        QTest::newRow("not ASCII") << QByteArray("令牌") << QByteArray();
    }
    void tokenTravelsWithTheRequest() {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, seen);
        QTemporaryDir folder;
        const QString path = folder.filePath("kelvara.raise");
        QByteArray during = kNotRaised;
        kv::InstanceRaiseServer server(path, [&] { during = qgetenv(kToken); });
        QVERIFY(server.listening());
        std::atomic<int> answered{-1};
        // The second start blocks while it asks; the running one answers
        // from its event loop.
        std::thread second(
            [&] { answered = kv::askRunningInstanceToRaise(path, 10000, token) ? 1 : 0; });
        QTRY_VERIFY(answered != -1);
        second.join();
        QCOMPARE(answered.load(), 1);
        QCOMPARE(during, seen);
        QVERIFY(qgetenv(kToken).isEmpty()); // good for one activation, not left behind
    }

    // What a second start's own environment holds is what it passes.
    void theProcessTokenIsPassed() {
        QTemporaryDir folder;
        const QString path = folder.filePath("kelvara.raise");
        QByteArray during = kNotRaised;
        kv::InstanceRaiseServer server(path, [&] { during = qgetenv(kToken); });
        qputenv(kToken, "from-the-launcher");
        std::atomic<int> answered{-1};
        std::thread second([&] { answered = kv::askRunningInstanceToRaise(path, 10000) ? 1 : 0; });
        // The same process plays both sides here: the variable is the second
        // start's until the running side takes its copy from the request.
        QTRY_VERIFY(answered != -1);
        second.join();
        QCOMPARE(answered.load(), 1);
        QCOMPARE(during, QByteArray("from-the-launcher"));
    }

    // The running client's window behind another comes forward: on X11 it
    // becomes the active window; on Wayland the token goes to the compositor
    // with the activation request (the toolkit takes it from the variable).
    void theWindowAsksToComeForward() {
        QWidget client;
        client.setWindowTitle(QStringLiteral("client"));
        client.resize(400, 300);
        client.show();
        QVERIFY(QTest::qWaitForWindowExposed(&client));
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(300, 200);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_COMPARE(QGuiApplication::focusWindow(), other.windowHandle());

        qputenv(kToken, "kv-test-token");
        kv::app::bringToFront(client);
        if (onWayland()) {
            QVERIFY(qgetenv(kToken).isEmpty()); // handed to the compositor
            return;
        }
        QTRY_COMPARE(QGuiApplication::focusWindow(), client.windowHandle());
        QVERIFY(client.isVisible() && !client.isMinimized());
    }

    void aWindowNotOnScreenStaysHidden() {
        QWidget client;
        qputenv(kToken, "kv-test-token");
        kv::app::bringToFront(client);
        QVERIFY(!client.isVisible());
        QCOMPARE(qgetenv(kToken), QByteArray("kv-test-token")); // nothing asked with it
    }
};

QTEST_MAIN(BringForwardTest)
#include "bring_forward_test.moc"
