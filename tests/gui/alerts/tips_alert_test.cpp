#include "client/ui/tips_alert.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QImage>
#include <QtTest>

class TipsAlertTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        for (TipsAlert* a : TipsAlert::liveAlerts())
            delete a;
    }

    void stylesAndMessage() {
        TipsAlert ok(QStringLiteral("文件下载完毕！/tmp/a.jpg"), false, nullptr);
        QCOMPARE(ok.headerText(), QStringLiteral("成功"));
        QVERIFY(ok.headerBold());
        QVERIFY(ok.headerColor() != QColor(255, 0, 0));

        TipsAlert bad(QStringLiteral("上传简历：/tmp/a.doc出错！\r配额已满"), true, nullptr);
        QCOMPARE(bad.headerText(), QStringLiteral("出错"));
        QCOMPARE(bad.headerColor(), QColor(255, 0, 0));
        QCOMPARE(bad.messageText(), QStringLiteral("上传简历：/tmp/a.doc出错！\n配额已满"));
        QVERIFY(bad.messageLabel()->wordWrap());
        QCOMPARE(bad.size(), QSize(300, 100));
        QVERIFY(bad.windowFlags() & Qt::Tool);
        QVERIFY(bad.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(bad.testAttribute(Qt::WA_ShowWithoutActivating));
    }

    void stacksUpwardFromTheBottomRight() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        auto* first = new TipsAlert(QStringLiteral("one"), false, nullptr);
        first->popup();
        auto* second = new TipsAlert(QStringLiteral("two"), false, nullptr);
        second->popup();
        QCOMPARE(first->frameGeometry().bottomRight(), area.bottomRight());
        QCOMPARE(second->x(), first->x());
        QCOMPARE(second->y(), first->y() - 100);
    }

    void stackedAlertsKeepTheirBorders() {
        // Each alert has a line of its own round it, so two stacked alerts
        // read as two, not as one grey column.
        auto* lower = new TipsAlert(QStringLiteral("one"), false, nullptr);
        lower->popup();
        auto* upper = new TipsAlert(QStringLiteral("two"), true, nullptr);
        upper->popup();
        QCOMPARE(upper->geometry().bottom() + 1, lower->geometry().top());
        for (TipsAlert* alert : {lower, upper}) {
            const QRgb border = alert->borderColor().rgb();
            const QRgb inside = alert->palette().color(QPalette::Window).rgb();
            QVERIFY(border != inside);
            const QImage image = alert->grab().toImage();
            const int right = image.width() - 1, bottom = image.height() - 1;
            for (int x = 0; x <= right; ++x) {
                QCOMPARE(image.pixel(x, 0), border);
                QCOMPARE(image.pixel(x, bottom), border);
            }
            for (int y = 0; y <= bottom; ++y) {
                QCOMPARE(image.pixel(0, y), border);
                QCOMPARE(image.pixel(right, y), border);
            }
            QCOMPARE(image.pixel(1, 1), inside);
            QCOMPARE(image.pixel(right - 1, bottom - 1), inside);
        }
    }

    void doesNotTakeTheFocus() {
        QWidget main;
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        auto* alert = new TipsAlert(QStringLiteral("x"), false, &main);
        alert->popup();
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QTest::qWait(100);
        QCOMPARE(QGuiApplication::focusWindow(), main.windowHandle());
    }

    void fadesInStaysFadesOutAndDeletesItself() {
        QPointer<TipsAlert> alert = new TipsAlert(QStringLiteral("x"), false, nullptr);
        alert->popup();
        QCOMPARE(alert->windowOpacity(), 0.0);
        for (int i = 1; i <= 10; ++i)
            alert->advance();
        QCOMPARE(alert->phase(), TipsAlert::Phase::Showing);
        QCOMPARE(alert->windowOpacity(), 1.0);
        alert->advance(); // the display time is over
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
        for (int i = 1; i <= 9; ++i)
            alert->advance();
        QVERIFY(alert->windowOpacity() < 0.2);
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
        alert->advance();
        QTRY_VERIFY(alert.isNull()); // closed and deleted
    }

    void holdsWhileThePointerRests() {
        auto* alert = new TipsAlert(QStringLiteral("x"), false, nullptr);
        alert->popup();
        for (int i = 0; i < 10; ++i)
            alert->advance();
        alert->setPointerInside(true);
        alert->advance(); // time over while the pointer is on it
        QCOMPARE(alert->phase(), TipsAlert::Phase::Showing);
        QCOMPARE(alert->windowOpacity(), 1.0);
        alert->setPointerInside(false);
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
    }

    void realTimersRunTheWholeLife() {
        QPointer<TipsAlert> alert = new TipsAlert(QStringLiteral("x"), false, nullptr);
        alert->popup();
        QTRY_COMPARE_WITH_TIMEOUT(alert->phase(), TipsAlert::Phase::Showing, 2000);
        QVERIFY(alert->windowOpacity() > 0.99);
    }

    void clickOnTheMessageRunsTheAction() {
        auto* alert = new TipsAlert(QStringLiteral("click me"), false, nullptr);
        int clicks = 0;
        alert->setClickAction([&] { ++clicks; });
        alert->popup();
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QTest::mouseClick(alert->messageLabel(), Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QTest::mouseClick(alert->messageLabel(), Qt::RightButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingIn); // the click does not end it
    }
};

QTEST_MAIN(TipsAlertTest)
#include "tips_alert_test.moc"
