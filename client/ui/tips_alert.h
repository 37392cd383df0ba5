#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

// A desktop alert: a tool window without window-manager frame at the
// bottom-right of the work area that fades in, stays, and fades out, then
// deletes itself. Alerts shown together stack upward, each drawn with a
// one-pixel border of its own. It never takes the keyboard focus.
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

    Phase phase() const { return phase_; }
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

    QLabel* header_;
    QLabel* message_;
    QTimer timer_;
    Phase phase_ = Phase::FadingIn;
    int step_ = 0;
    bool pointerInside_ = false;
    bool shownTimeOver_ = false;
    std::function<void()> clickAction_;
};
