#pragma once
#include "client/identity/server_check.h"

#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

// The server address dialog "客户端设置". Shown modally; ends with Accepted
// once the entered address passed the server-page check and was saved as
// "server"/"host" (trimmed) in the settings file, Rejected otherwise. The
// accepted address stays in edtUrl exactly as typed.
//
// A check runs on a worker thread, so the dialog keeps answering while a
// server takes its time: 保存 is disabled, the field read-only and the cursor
// busy until it ends; 取消, Esc or the close box give it up at once.
class TfrmSetUrl : public QDialog {
    Q_OBJECT
public:
    // Runs on a worker thread; options carry the cancel flag of the check.
    using UrlCheck =
        std::function<bool(const std::string& ansiAddress, const kv::WebPageOptions& options)>;
    using MessageBoxFn = std::function<void(const QString& text, QMessageBox::Icon icon)>;

    explicit TfrmSetUrl(QWidget* parent = nullptr);
    ~TfrmSetUrl() override;

    // The server-page checks, run on the address in the ANSI code page.
    // Default: IsHunterServerUrl and IsNotEnterpriseHunterServerUrl.
    UrlCheck isHunterServerUrl;
    UrlCheck isNotEnterpriseHunterServerUrl;
    // How an error is reported to the user; default a message box.
    MessageBoxFn messageBox;

    QLabel* img1;
    QLabel* lbl1;
    QLabel* lblErr;
    QLineEdit* edtUrl;
    QLabel* Label1;
    QLabel* lbl2;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    static constexpr int kClientWidth = 480;
    static constexpr int kClientHeight = 221;
    // lblErr's text colour.
    static const QColor kErrorColour;

    // A check started by 保存 or Enter has not ended yet.
    bool isChecking() const { return bool(checkCancel_); }

public slots:
    void FormShow();
    void btnOkClick();
    void btnCancelClick();

    // Every way out (保存's success, 取消, Esc, the close box) ends here; a
    // check still running is given up.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Verdict { Accepted, NotEnterprise, WrongAddress };

    // Sees every key of the dialog before the focused control; true when handled.
    bool FormKeyDown(QKeyEvent* event);
    void finishCheck(Verdict verdict, const std::string& address);
    void setBusy(bool busy);
    void giveUpCheck();

    // The running check's flag; empty when none runs.
    std::shared_ptr<std::atomic<bool>> checkCancel_;
    // Threads of checks, the given-up ones included, until they have ended.
    QList<QPointer<QThread>> checkThreads_;
    QPointer<QWidget> focusBeforeCheck_;
    bool busyCursor_ = false;
};
