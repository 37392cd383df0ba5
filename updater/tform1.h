#pragma once
#include <QColor>
#include <QIcon>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updater/core/signify.h"
#include "updater/update_shared.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kv::updater {

class WorkerLink;

// The updater's window and controller: a one-second tick acts on updateState,
// starts the check and the download, installs the package and starts the client.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // installFolder: the folder of the updater's own program file, with its
    // trailing separator; the client and the package lie there. keyed: the
    // program was built with update keys (then only sets signed with one of
    // keys are installed, and an empty list refuses everything).
    TForm1(std::string installFolder, std::string updateUrl, bool keyed = false,
           std::vector<SignifyPublicKey> keys = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The program's icon, for the title bar and the task switcher of its
    // window and message boxes.
    static QIcon programIcon();

    // The status line's colour once an update is found.
    static const QColor kPreparingGreen;

    // Components, in design order.
    QLabel* img1;
    QLabel* lbl1;
    QLabel* lblConnectState;
    QLabel* lblprecent;
    QProgressBar* pbDownPatch;
    QPushButton* btnCancel;
    QTimer* tmrUpdateState;

    void FormShow();
    void tmrUpdateStateTimer();
    // A state has just changed: its tick runs now instead of at the next
    // second, unless the tick timer is stopped on purpose (the download view,
    // a message box). The one-second timer stays as the fallback.
    void wakeUp();
    void btnCancelClick();
    void startupMaster();
    bool geUpdateVersion(const std::string& text) const;

    // Transfer notifications; called on the download thread, they hand the
    // window changes to the user-interface thread.
    void IdHTTP1WorkBegin(std::int64_t total);
    void IdHTTP1Work(std::int64_t received);
    void IdHTTP1WorkEnd();
    // Called on the download thread just before IdHTTP1WorkEnd.
    void recordTransfer(const TransferOutcome& outcome);

    int updateState() const { return shared_->updateState.load(); }
    const UpdateShared& shared() const { return *shared_; }
    const std::string& installFolder() const { return folder_; }

    // Seams: the tick's interval (1000 ms), and what ends the application
    // (a queued quit of the event loop).
    void setTickInterval(int milliseconds);
    void setEndApplication(std::function<void()> end);

signals:
    // At the start of every tick, with the state it acts on.
    void ticked(int state);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void appendStatus(const QString& text);
    void setStatusColour(const QColor& colour);
    void startCheck();
    void startDownload();
    void install();
    // Starts the client after a failed or refused update, or an installation:
    // when it cannot be started the user is told and the updater ends, as no
    // later tick would try again.
    void startClientOrSay();
    void endApplication();
    void showProgress(std::int64_t received);

    const std::string folder_;
    const std::string updateUrl_;
    const bool keyed_;
    const std::vector<SignifyPublicKey> keys_;
    std::shared_ptr<UpdateShared> shared_;
    std::shared_ptr<WorkerLink> link_;
    std::function<void()> endApplication_;
    bool shown_ = false;
    bool installStarted_ = false;
    bool ending_ = false;
    // The progress bar holds an int: large totals are scaled down by this shift.
    std::atomic<int> progressShift_{0};
    // Progress reports not yet shown; at most one repaint is queued at a time.
    std::atomic<std::int64_t> latestReceived_{0};
    std::atomic<bool> progressQueued_{false};
};

} // namespace kv::updater
