#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

// An alert that fades in, stays, and fades out, then deletes itself. Alerts
// shown together stack upward, each drawn with a one-pixel border of its
// own. It never takes the keyboard focus.
//
// Where a program may place its windows (X11, Windows) it is a tool window
// without window-manager frame at the bottom-right of the work area. Where
// the compositor places every window itself and gives each new one the focus
// (Wayland), it lies inside its owner's bottom-right corner, over the page,
// following the owner's size, and does not fade. A desktop notification
// would lose the click, the hold under the pointer and the stacking, and
// needs a notification service that not every session has. Without an
// owner it is a window there too, wherever the compositor puts it.
class TipsAlert : public QWidget {
    Q_OBJECT
public:
    enum class Phase { FadingIn, Showing, FadingOut, Closed };

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;
    static constexpr int kFadeInSteps = 10, kFadeInIntervalMs = 25;
    static constexpr int kShowMs = 10000;
    static constexpr int kFadeOutSteps = 10, kFadeOutIntervalMs = 50;

    TipsAlert(const QString& message, bool error, QWidget* owner);
    ~TipsAlert() override;

    void setClickAction(std::function<void()> action) { clickAction_ = std::move(action); }
    // Places the alert above those already shown and starts the fade-in.
    void popup();

    // Whether alerts with an owner lie inside it on this platform.
    static bool placedInsideOwner();
    bool insideOwner() const { return !isWindow(); }

    Phase phase() const { return phase_; }
    // How far it has faded in, 0 to 1. It shows as the window's opacity where
    // the platform has one; inside the owner, or on a window of a platform
    // without, the alert is simply there for its whole life.
    double opacity() const { return opacity_; }
    QString headerText() const { return header_->text(); }
    QString messageText() const { return message_->text(); }
    QColor headerColor() const;
    bool headerBold() const { return header_->font().bold(); }
    QLabel* messageLabel() const { return message_; }
    // The one-pixel line round the alert, so that stacked alerts stay apart.
    QColor borderColor() const { return palette().color(QPalette::Dark); }

    // One step of the animation; the timer calls it, tests may too.
    void advance();
    // While the pointer rests on the alert it does not fade out.
    void setPointerInside(bool inside);

    static QList<TipsAlert*> liveAlerts();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterPhase(Phase phase, int intervalMs);
    void setOpacity(double opacity);
    // Inside the owner: back to its corner after the owner's size changed,
    // the same distance from its bottom.
    void followOwner();

    QLabel* header_;
    QLabel* message_;
    QTimer timer_;
    Phase phase_ = Phase::FadingIn;
    int step_ = 0;
    bool pointerInside_ = false;
    bool shownTimeOver_ = false;
    double opacity_ = 0.0;
    int fromBottom_ = 0;
    std::function<void()> clickAction_;
};
