#pragma once
#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// The server address dialog "客户端设置". Shown modally; ends with Accepted
// once the entered address passed the server-page check and was saved as
// "server"/"host" (trimmed) in the settings file, Rejected otherwise. The
// accepted address stays in edtUrl exactly as typed.
class TfrmSetUrl : public QDialog {
    Q_OBJECT
public:
    using UrlCheck = std::function<bool(const std::string& ansiAddress)>;
    using MessageBoxFn = std::function<void(const QString& text, QMessageBox::Icon icon)>;

    explicit TfrmSetUrl(QWidget* parent = nullptr);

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

public slots:
    void FormShow();
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sees every key of the dialog before the focused control; true when handled.
    bool FormKeyDown(QKeyEvent* event);
};
