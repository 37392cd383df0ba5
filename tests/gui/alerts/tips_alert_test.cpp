// The alerts as the main window raises them: on X11 (Xvfb with openbox, or
// mutter's Xwayland) windows at the work area's corner; on Wayland (mutter)
// inside their owner's corner. Run on both, the same checks hold.
#include "client/ui/tips_alert.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Every message the toolkit prints while it lives.
class MessageLog {
public:
    MessageLog() {
        messages().clear();
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { messages() << text; });
    }
    ~MessageLog() { qInstallMessageHandler(previous_); }
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

private:
    QtMessageHandler previous_;
};

void runToFullOpacity(TipsAlert& alert) {
    for (int i = 0; i < TipsAlert::kFadeInSteps; ++i)
        alert.advance();
}

} // namespace

class TipsAlertTest : public QObject {
    Q_OBJECT

    // The owner, as the main window is: a window with a field that holds the
    // keyboard focus.
    std::unique_ptr<QWidget> owner;
    QLineEdit* field = nullptr;

    TipsAlert* popup(const QString& text, bool error = false) {
        auto* alert = new TipsAlert(text, error, owner.get());
        alert->popup();
        return alert;
    }

private slots:
    void init() {
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        field = new QLineEdit(owner.get());
        auto* layout = new QVBoxLayout(owner.get());
        layout->addWidget(field);
        layout->addStretch();
        owner->show();
        owner->activateWindow();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    }

    void cleanup() {
        for (TipsAlert* a : TipsAlert::liveAlerts())
            delete a;
        owner.reset();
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

    // At the bottom-right, stacking upward: of the work area where a program
    // places its windows, of the owner where the compositor places them.
    void stacksUpwardFromTheBottomRight() {
        TipsAlert* first = popup(QStringLiteral("one"));
        TipsAlert* second = popup(QStringLiteral("two"));
        QCOMPARE(first->insideOwner(), TipsAlert::placedInsideOwner());
        QCOMPARE(second->x(), first->x());
        QCOMPARE(second->y(), first->y() - 100);
        if (!TipsAlert::placedInsideOwner()) {
            QVERIFY(first->isWindow());
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            QCOMPARE(first->frameGeometry().bottomRight(), area.bottomRight());
            return;
        }
        QCOMPARE(first->parentWidget(), owner.get());
        QCOMPARE(first->geometry().bottomRight(), owner->rect().bottomRight());
        // Over whatever the owner shows there.
        QWidget* there = owner->childAt(owner->width() - 5, owner->height() - 5);
        QVERIFY(there == first || first->isAncestorOf(there));
        // The owner's corner moves with its size, the column with it.
        owner->resize(700, 450);
        QTRY_COMPARE(first->geometry().bottomRight(), owner->rect().bottomRight());
        QCOMPARE(second->geometry().bottom() + 1, first->geometry().top());
        QCOMPARE(second->x(), first->x());
    }

    void stackedAlertsKeepTheirBorders() {
        // Each alert has a line of its own round it, so two stacked alerts
        // read as two, not as one grey column.
        TipsAlert* lower = popup(QStringLiteral("one"));
        TipsAlert* upper = popup(QStringLiteral("two"), true);
        QCOMPARE(upper->geometry().bottom() + 1, lower->geometry().top());
        for (TipsAlert* alert : {lower, upper}) {
            runToFullOpacity(*alert);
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

    // The window the user types in stays the one the keyboard goes to, and
    // its field keeps the focus, however many alerts come.
    void doesNotTakeTheFocus() {
        QTRY_COMPARE(QGuiApplication::focusWindow(), owner->windowHandle());
        QCOMPARE(QApplication::focusWidget(), field);
        TipsAlert* first = popup(QStringLiteral("x"));
        TipsAlert* second = popup(QStringLiteral("y"), true);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // Time for the compositor or the window manager to hand the focus on.
        QTest::qWait(300);
        QCOMPARE(QGuiApplication::focusWindow(), owner->windowHandle());
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(owner->isActiveWindow());
    }

    // The fade shows as the window's opacity where windows have one; inside
    // the owner the alert stays solid. No platform is asked for an opacity it
    // does not have (it says so on every step).
    void fadesInStaysFadesOutAndDeletesItself() {
        MessageLog log;
        QPointer<TipsAlert> alert = popup(QStringLiteral("x"));
        const auto shown = [&] {
            if (!alert->insideOwner() && QGuiApplication::platformName() == QLatin1String("xcb"))
                return alert->windowOpacity();
            return alert->opacity();
        };
        if (alert->insideOwner())
            QCOMPARE(alert->windowOpacity(), 1.0);
        QCOMPARE(alert->opacity(), 0.0);
        QCOMPARE(shown(), 0.0);
        for (int i = 1; i <= 10; ++i)
            alert->advance();
        QCOMPARE(alert->phase(), TipsAlert::Phase::Showing);
        QCOMPARE(alert->opacity(), 1.0);
        QCOMPARE(shown(), 1.0);
        alert->advance(); // the display time is over
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
        for (int i = 1; i <= 9; ++i)
            alert->advance();
        QVERIFY(alert->opacity() < 0.2);
        QVERIFY(qAbs(shown() - alert->opacity()) < 0.01); // X11 keeps it in 1/255 steps
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
        alert->advance();
        QTRY_VERIFY(alert.isNull()); // closed and deleted
        QCOMPARE(MessageLog::messages().filter(QStringLiteral("opacity")), QStringList());
    }

    void holdsWhileThePointerRests() {
        TipsAlert* alert = popup(QStringLiteral("x"));
        runToFullOpacity(*alert);
        alert->setPointerInside(true);
        alert->advance(); // time over while the pointer is on it
        QCOMPARE(alert->phase(), TipsAlert::Phase::Showing);
        QCOMPARE(alert->opacity(), 1.0);
        alert->setPointerInside(false);
        QCOMPARE(alert->phase(), TipsAlert::Phase::FadingOut);
    }

    void realTimersRunTheWholeLife() {
        QPointer<TipsAlert> alert = popup(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(alert->phase(), TipsAlert::Phase::Showing, 2000);
        QVERIFY(alert->opacity() > 0.99);
    }

    void clickOnTheMessageRunsTheAction() {
        auto* alert = new TipsAlert(QStringLiteral("click me"), false, owner.get());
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
