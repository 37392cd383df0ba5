// The main window's alerts as the client raises them, over the window as the
// start leaves it: maximised, the engine's page inside. Where the compositor
// places the windows (Wayland) they lie in the window's corner and follow
// it; elsewhere in the work area's corner. Either way the window keeps the
// focus and no platform is asked for a window opacity it lacks.
#include "client/ui/tfrm_main.h"
#include "client/ui/tips_alert.h"
#include "client/ui/window_placement.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList& messages() {
    static QStringList list;
    return list;
}

} // namespace

class MainWindowAlertsTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    QString previous_;

private slots:
    void initTestCase() {
        // The window reads and writes ./setting.ini.
        previous_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder_.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(previous_); }

    void alertsStayWithTheWindowAndLeaveItTheFocus() {
        TfrmMain w;
        kv::ui::placeMaximized(w, QPoint(0, 0)); // as the start does
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(w.isMaximized());
        // Over the whole work area, frame and all (a compositor keeps the size
        // of a first frame drawn before the maximised configuration).
        QTRY_COMPARE(w.frameGeometry().size(), w.screen()->availableGeometry().size());
        QTRY_VERIFY(w.isActiveWindow());

        messages().clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { messages() << text; });
        w.showTips(QStringLiteral("正在上传简历：/tmp/a.doc"), false);
        w.showTips(QStringLiteral("上传简历：/tmp/a.doc出错！"), true);
        const QList<TipsAlert*> alerts = TipsAlert::liveAlerts();
        QCOMPARE(alerts.size(), 2);
        TipsAlert* first = alerts[0];
        TipsAlert* second = alerts[1];
        QCOMPARE(second->y(), first->y() - TipsAlert::kHeight);
        if (TipsAlert::placedInsideOwner()) {
            QCOMPARE(first->parentWidget(), &w);
            QCOMPARE(first->geometry().bottomRight(), w.rect().bottomRight());
        } else {
            QVERIFY(first->isWindow());
            QCOMPARE(first->frameGeometry().bottomRight(),
                     QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
        }
        for (TipsAlert* alert : alerts)
            QVERIFY(QTest::qWaitForWindowExposed(alert));
        QTest::qWait(300); // time for the compositor to hand the focus on
        QVERIFY(w.isActiveWindow());
        QVERIFY(w.isMaximized());
        QCOMPARE(w.frameGeometry().size(), w.screen()->availableGeometry().size());
        QCOMPARE(QGuiApplication::focusWindow(), w.windowHandle());

        // Restored, the window is smaller; the alerts inside keep its corner.
        w.showNormal();
        QTRY_VERIFY(!w.isMaximized());
        QTRY_VERIFY(w.width() < w.screen()->availableGeometry().width());
        if (TipsAlert::placedInsideOwner()) {
            QTRY_COMPARE(first->geometry().bottomRight(), w.rect().bottomRight());
            QCOMPARE(second->geometry().bottom() + 1, first->geometry().top());
        }
        // Their whole life, fade in and out, asks nothing the platform lacks.
        for (TipsAlert* alert : alerts)
            for (int step = 0; step < TipsAlert::kFadeInSteps + 1 + TipsAlert::kFadeOutSteps; ++step)
                alert->advance();
        QTRY_VERIFY(TipsAlert::liveAlerts().isEmpty());
        qInstallMessageHandler(previous);
        QCOMPARE(messages().filter(QStringLiteral("opacity")), QStringList());
    }
};

QTEST_MAIN(MainWindowAlertsTest)
#include "main_window_alerts_test.moc"
