/*
 * Drives the TfrmSetUrl server-address dialog under QtTest. It checks the dialog's layout, colours
 * and tab order, and how the two address checks combine into an accepted save or one of two error
 * lines. It also checks what is written to the settings file and how the dialog behaves while a
 * check is still running. The checks and the message box are assignable hooks on the dialog, which
 * FakeChecks and Messages replace with lambdas that record every call. Each test first creates a
 * TempWorkingFolder, so the dialog starts with no settings file ("<no file>") and reads and writes
 * inside that folder. A save runs its check on a worker thread, so tests trigger it and then poll
 * isChecking() with event processing before reading the outcome.
 */
#include "client/ui/tfrm_set_url.h"
#include "common/platform/window_frame.h"
#include "temp_working_folder.h"
#include "tests/gui/desktop/fixed_size_window.h"
#include "tests/support/standin_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Checks that answer as told and remember what they were asked.
struct FakeChecks {
    // Answer of isHunterServerUrl. When it is true, the outcome rows expect the second check never
    // to be asked, so only one "hunter:" entry is recorded.
    bool hunter = false;
    // Answer of isNotEnterpriseHunterServerUrl, which is asked only after the first check said
    // false. true leads to kNotEnterprise and false to kWrongAddress, as outcome_data lays out.
    bool notEnterprise = false;
    // Entries stay in call order, so comparing the whole list proves both which checks ran and
    // that the second followed the first.
    QStringList asked; // "hunter:<address>" / "login:<address>"

    // The lambdas capture this, so the object must stay where it is once attached. Later changes
    // to hunter or notEnterprise take effect on the next check, because the fields are read at
    // call time.
    void attach(TfrmSetUrl& dialog) {
        // The options argument is ignored. The address is recorded exactly as the dialog passes
        // it, blanks included, which savesTrimmedWhileTheFieldKeepsTheBlanks relies on.
        dialog.isHunterServerUrl = [this](const std::string& address, const kv::WebPageOptions&) {
            asked << "hunter:" + QString::fromStdString(address);
            return hunter;
        };
        dialog.isNotEnterpriseHunterServerUrl = [this](const std::string& address,
                                                       const kv::WebPageOptions&) {
            asked << "login:" + QString::fromStdString(address);
            return notEnterprise;
        };
    }
};

// Collects each text and icon the dialog hands to its messageBox hook, so a failed write can be
// checked without a modal box stopping the test.
struct Messages {
    QStringList shown;
    QList<QMessageBox::Icon> icons;
    void attach(TfrmSetUrl& dialog) {
        dialog.messageBox = [this](const QString& text, QMessageBox::Icon icon) {
            shown << text;
            icons << icon;
        };
    }
};

// Expected error-line texts for the two kinds of refusal. Tests compare them verbatim with
// lblErr->text().
const QString kNotEnterprise = QStringLiteral("本客户端只支持企业版！");
const QString kWrongAddress = QStringLiteral("请输入正确的服务器地址！");

// 保存 (or Enter) and the check's end: it runs on a worker thread.
void save(TfrmSetUrl& dialog) {
    dialog.btnOkClick();
    // QTRY_VERIFY processes events while it polls, which lets the worker's result come back to the
    // dialog. Its default limit of 5 s bounds the wait.
    QTRY_VERIFY(!dialog.isChecking());
}

bool errorShown(const TfrmSetUrl& dialog) {
    // The error is judged by visibility rather than by text, because a hidden label counts as "no
    // error" whatever text it still holds.
    return !dialog.lblErr->isHidden();
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Lighter luminance plus 0.05 over darker luminance plus 0.05, so the result runs from 1 for equal
// colours to 21 for white on black (1.05/0.05). Red on black gives 0.2626/0.05 ≈ 5.25, and red on
// white gives 1.05/0.2626 ≈ 4.0.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The control that Tab moves to from `widget`.
QWidget* nextTabStop(QWidget* widget) {
    // Labels and the picture lack Qt::TabFocus and are skipped, so the result is the widget Tab
    // would reach. Starting from the dialog itself, this is the first focusable control in its
    // chain.
    do
        widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
}

} // namespace

class TfrmSetUrlTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the dialog's design: fixed size, title and frame buttons, label texts and colours,
    // field width, tab order and the background picture.
    void designValues() {
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        // Below a title bar of its own where the toolkit would draw the frame.
        QCOMPARE(kv::designArea(dialog).size(), QSize(480, 221));
        // Equal minimum and maximum sizes are what make the dialog unresizable.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("客户端设置"));
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(dialog.lbl1->text(), QStringLiteral("请输入服务器地址："));
        QCOMPARE(dialog.lbl1->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(dialog.lblErr->text().isEmpty());
        // QColor::hsvHue gives -1 for achromatic colours, so white, grey or black fail here. Only
        // a hue of exactly 0 passes.
        QCOMPARE(dialog.lblErr->palette().color(QPalette::WindowText).hsvHue(), 0); // a red
        QCOMPARE(dialog.lblErr->font().family(), QStringLiteral("宋体"));
        QCOMPARE(dialog.lblErr->font().pixelSize(), 13);
        // The error label sits to the right of the prompt label's right edge, on the same row
        // rather than below it.
        QVERIFY(dialog.lblErr->x() > dialog.lbl1->geometry().right());
        QCOMPARE(dialog.edtUrl->width(), 361);
        // Tab order from the dialog: address field, then save, then cancel.
        QCOMPARE(nextTabStop(&dialog), dialog.edtUrl);
        QCOMPARE(nextTabStop(dialog.edtUrl), dialog.btnOk);
        QCOMPARE(nextTabStop(dialog.btnOk), dialog.btnCancel);
        QCOMPARE(dialog.Label1->text(),
                 QStringLiteral("服务器地址必须以http://开头，以login结束，局域网直接输入"));
        QCOMPARE(dialog.lbl2->text(), QStringLiteral("http://192.168.x.x/login"));
        QCOMPARE(dialog.lbl2->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        // The & before O and C makes Alt+O and Alt+C the buttons' mnemonics.
        QCOMPARE(dialog.btnOk->text(), QStringLiteral("保存(&O)"));
        QCOMPARE(dialog.btnCancel->text(), QStringLiteral("取消(&C)"));
        QVERIFY(!dialog.img1->pixmap().isNull());
        // The picture covers the whole design area from its origin, so every other control lies
        // over it.
        QCOMPARE(dialog.img1->geometry(), kv::designArea(dialog).rect());
        QCOMPARE(kv::designArea(dialog).childAt(2, 2), dialog.img1); // behind everything, filling the window
    }

    // Fixed in size: a request to maximise it, from a frame's button or the
    // window manager, leaves it as it is and the client running.
    void refusesToMaximise() {
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The dialog has to be exposed first so the request reaches a real window. Passing means
        // the dialog is still visible afterwards.
        kv::test::requestMaximiseAndRepaint(dialog);
        QVERIFY(dialog.isVisible());
    }

    // The error line's colour against every pixel of the picture under it:
    // at least 4.5:1 (WCAG AA for text of its size). Pure red, the colour it
    // had, shows that the measure tells them apart.
    void errorTextStandsOutFromTheBackground_data() {
        // An invalid QColor in a row stands for "read the dialog's own colour". The dialog does
        // not exist yet inside the data function, so the test body reads it.
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("the dialog's colour") << QColor() << true;
        QTest::newRow("pure red") << QColor(Qt::red) << false;
    }
    void errorTextStandsOutFromTheBackground() {
        QFETCH(QColor, text);
        QFETCH(bool, readable);
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        if (!text.isValid())
            text = dialog.lblErr->palette().color(QPalette::WindowText);
        const QImage picture = dialog.img1->pixmap().toImage();
        // lblErr->geometry() is in its parent's coordinates. The loop uses those as image
        // coordinates, which holds because the picture has the design area's size and img1 starts
        // at its origin.
        QCOMPARE(picture.size(), kv::designArea(dialog).size()); // shown as it is, pixel for pixel
        const QRect under = dialog.lblErr->geometry();
        // Starts at 21, the highest ratio possible, so the first pixel already lowers it.
        double least = 21;
        // QRect's bottom() and right() are inclusive, hence the <= bounds.
        for (int y = under.top(); y <= under.bottom(); ++y)
            for (int x = under.left(); x <= under.right(); ++x)
                least = std::min(least, contrast(text, picture.pixelColor(x, y)));
        // The row passes when the lowest ratio over the whole label area falls on the expected
        // side of 4.5. The ratio is printed on failure.
        QVERIFY2((least >= 4.5) == readable, qPrintable(QString::number(least)));
    }

    // The file column holds the exact bytes expected in the settings file, or "<no file>" when
    // nothing may be written.
    void outcome_data() {
        QTest::addColumn<bool>("hunter");
        QTest::addColumn<bool>("notEnterprise");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QByteArray>("file");
        const QString a = QStringLiteral("http://10.0.0.5/login");
        // Accepted rows write a [server] section with CRLF line ends and the address under host.
        QTest::newRow("accepted") << true << false << QString() << QStringList{"hunter:" + a}
                                  << QByteArray("[server]\r\nhost=http://10.0.0.5/login\r\n");
        QTest::newRow("login page, not enterprise")
            << false << true << kNotEnterprise << QStringList{"hunter:" + a, "login:" + a}
            << QByteArray("<no file>");
        QTest::newRow("not a login page")
            << false << false << kWrongAddress << QStringList{"hunter:" + a, "login:" + a}
            << QByteArray("<no file>");
    }
    void outcome() {
        QFETCH(bool, hunter);
        QFETCH(bool, notEnterprise);
        QFETCH(QString, error);
        QFETCH(QStringList, asked);
        QFETCH(QByteArray, file);
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        // Aggregate order is hunter, notEnterprise, asked, so the row's answers go straight into
        // the two checks.
        FakeChecks checks{hunter, notEnterprise, {}};
        checks.attach(dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QCOMPARE(dialog.edtUrl->text(), QStringLiteral("http://")); // no file yet
        dialog.edtUrl->setText(QStringLiteral("http://10.0.0.5/login"));
        // Clicking the button, rather than calling btnOkClick, also covers the button's connection
        // to the save.
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        QTRY_VERIFY(!dialog.isChecking());

        QCOMPARE(checks.asked, asked);
        QCOMPARE(TempWorkingFolder::settings(), file);
        QCOMPARE(errorShown(dialog), !error.isEmpty());
        // A refusal keeps the dialog open with no finished signal and the typed address untouched.
        // Success hides it with Accepted.
        if (!error.isEmpty()) {
            QCOMPARE(dialog.lblErr->text(), error);
            QVERIFY(dialog.isVisible());
            QCOMPARE(finished.count(), 0);
            QCOMPARE(dialog.edtUrl->text(), QStringLiteral("http://10.0.0.5/login"));
        } else {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
    }

    void errorStaysAfterEscOrCloseBox_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Esc") << false;
        QTest::newRow("close box") << true;
    }
    void errorStaysAfterEscOrCloseBox() {
        QFETCH(bool, closeBox);
        TempWorkingFolder folder;
        // A stored host lets the test see the field go back to the file's value when the dialog is
        // shown again.
        TempWorkingFolder::setSettings("[server]\r\nhost=http://stored/login\r\n");
        TfrmSetUrl dialog;
        // First check false, second true: the error line shows kNotEnterprise.
        FakeChecks checks{false, true, {}};
        checks.attach(dialog);
        dialog.open();
        dialog.edtUrl->setText(QStringLiteral("http://typed/login"));
        save(dialog);
        QCOMPARE(dialog.lblErr->text(), kNotEnterprise);

        if (closeBox)
            dialog.close();
        else
            QTest::keyClick(dialog.edtUrl, Qt::Key_Escape);
        // Both the Esc key and the close box end the dialog as rejected.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        dialog.open(); // shown again from the menu
        // The error line outlives Esc and the close box, whereas 取消 hides it in
        // cancelAndSuccessHideTheError.
        QVERIFY(errorShown(dialog));
        QCOMPARE(dialog.lblErr->text(), kNotEnterprise);
        QCOMPARE(dialog.edtUrl->text(), QStringLiteral("http://stored/login")); // typed text lost
        // Both entries come from the one save. Showing the dialog again asks neither check.
        QCOMPARE(checks.asked.size(), 2); // showing checks nothing
    }

    void cancelAndSuccessHideTheError() {
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        FakeChecks checks;
        checks.attach(dialog);
        dialog.open();
        save(dialog);
        QVERIFY(errorShown(dialog));
        // 取消 rejects, hides the error and writes nothing.
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!errorShown(dialog));
        QCOMPARE(TempWorkingFolder::settings(), QByteArray("<no file>"));

        dialog.open();
        save(dialog);
        QVERIFY(errorShown(dialog));
        // Only the flag changes. The next save re-runs the checks with the same text, is accepted
        // and hides the error line.
        checks.hunter = true;
        save(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!errorShown(dialog));
    }

    void savesTrimmedWhileTheFieldKeepsTheBlanks() {
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        FakeChecks checks{true, false, {}};
        checks.attach(dialog);
        dialog.open();
        // Two leading spaces, plus a tab and a space at the end.
        const QString typed = QStringLiteral("  http://10.0.0.5/login\t ");
        dialog.edtUrl->setText(typed);
        save(dialog);
        QCOMPARE(checks.asked, QStringList{"hunter:" + typed}); // the check sees the blanks
        QCOMPARE(TempWorkingFolder::settings(),
                 QByteArray("[server]\r\nhost=http://10.0.0.5/login\r\n"));
        QCOMPARE(dialog.edtUrl->text(), typed); // callers read the address from here
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void enterRightAfterOpening_data() {
        QTest::addColumn<QString>("focus");
        // An empty name means Return goes to whatever open() focused.
        QTest::newRow("as opened") << QString();
        QTest::newRow("save button") << QStringLiteral("btnOk");
        QTest::newRow("cancel button") << QStringLiteral("btnCancel");
    }
    void enterRightAfterOpening() {
        QFETCH(QString, focus);
        TempWorkingFolder folder;
        // LF line ends, a comment line and spaces around "=", to see how the writer treats a file
        // it did not create.
        const QByteArray stored = "; mine\n[server]\nhost = http://stored/login\n";
        TempWorkingFolder::setSettings(stored);
        TfrmSetUrl dialog;
        FakeChecks checks{true, false, {}};
        checks.attach(dialog);
        dialog.open();
        QCOMPARE(dialog.focusWidget(), dialog.edtUrl);
        // The whole stored address is selected on opening, so typing replaces it at once.
        QCOMPARE(dialog.edtUrl->selectedText(), QStringLiteral("http://stored/login"));
        QWidget* target =
            focus.isEmpty() ? dialog.focusWidget() : dialog.findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        // All three rows, including focus on 取消, are expected to end in a check of the stored
        // address and Accepted.
        QTest::keyClick(target, Qt::Key_Return);
        QTRY_VERIFY(!dialog.isChecking());
        QCOMPARE(checks.asked, QStringList{"hunter:http://stored/login"});
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Written back unchanged: the same value, in place, LF kept.
        QCOMPARE(TempWorkingFolder::settings(),
                 QByteArray("; mine\n[server]\nhost =http://stored/login\n"));
    }

    void failedSettingsWriteKeepsTheDialogOpen() {
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        FakeChecks checks;
        checks.attach(dialog);
        Messages messages;
        messages.attach(dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        save(dialog); // a failed check first: the error line is up
        QCOMPARE(dialog.lblErr->text(), kWrongAddress);

        // From here the dialog's write of the settings file is expected to fail.
        TempWorkingFolder::blockSettings();
        checks.hunter = true;
        dialog.edtUrl->setText(QStringLiteral("http://10.0.0.5/login"));
        save(dialog);
        // The failure goes through the messageBox hook with a Critical icon. The path is relative
        // to the working folder.
        QCOMPARE(messages.shown, QStringList{"Unable to write to ./setting.ini"});
        QCOMPARE(messages.icons.value(0), QMessageBox::Critical);
        QVERIFY(dialog.isVisible());
        QCOMPARE(finished.count(), 0);
        // The error line from the earlier failed check stays up with its text; the failed write
        // neither replaces nor hides it.
        QVERIFY(errorShown(dialog));
        QCOMPARE(dialog.lblErr->text(), kWrongAddress);
        QCOMPARE(dialog.edtUrl->text(), QStringLiteral("http://10.0.0.5/login"));
    }

    // A server that takes its time: the dialog keeps answering, shows that it
    // waits, asks once however often Enter is pressed, and every way out gives
    // the check up at once. An answer that comes after that saves nothing.
    void waitingCheckIsGivenUp_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("取消") << QStringLiteral("cancel");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    void waitingCheckIsGivenUp() {
        QFETCH(QString, way);
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        // Atomics because the check runs on a worker thread while the test thread reads these
        // counters.
        std::atomic<int> asked{0};
        std::atomic<bool> sawCancel{false};
        // The check blocks, polling every 5 ms the flag that options.cancel points to, until the
        // dialog gives the check up.
        dialog.isHunterServerUrl = [&](const std::string&, const kv::WebPageOptions& options) {
            ++asked;
            while (!*options.cancel)
                QThread::msleep(5);
            sawCancel = true;
            return true; // too late to count
        };
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.edtUrl->setText(QStringLiteral("http://slow/login"));
        QTest::keyClick(dialog.edtUrl, Qt::Key_Return);
        // Waits until the worker has really entered the check before testing the waiting state.
        QTRY_COMPARE(asked.load(), 1);
        QVERIFY(dialog.isChecking());
        // While waiting: save is disabled, the field is read-only and a busy cursor is overridden
        // application-wide.
        QVERIFY(!dialog.btnOk->isEnabled());
        QVERIFY(dialog.edtUrl->isReadOnly());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // A second Enter while checking must not start another check. The 50 ms wait gives one
        // time to show.
        QTest::keyClick(dialog.edtUrl, Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(asked.load(), 1);

        if (way == "cancel")
            QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        else if (way == "esc")
            QTest::keyClick(dialog.edtUrl, Qt::Key_Escape);
        else
            dialog.close();
        // Each way out hides and rejects at once, clears the checking state and restores the
        // cursor, while the worker may still be inside the check.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isChecking());
        QVERIFY(!QApplication::overrideCursor());
        // The worker sees the cancel flag and returns true, which must then be ignored.
        QTRY_VERIFY(sawCancel.load());
        QTest::qWait(50); // the late answer's way back to the dialog
        // The late true answer wrote nothing.
        QCOMPARE(TempWorkingFolder::settings(), QByteArray("<no file>"));

        dialog.open(); // ready for the next try
        // Reopening finds save enabled and the field editable again.
        QVERIFY(dialog.btnOk->isEnabled());
        QVERIFY(!dialog.edtUrl->isReadOnly());
    }

    // The real check against a server that takes the connection and never
    // answers: 取消 ends the request itself, not only the wait for it.
    void cancelEndsTheRequestToASilentServer() {
        QTcpServer silent;
        // Listens on a loopback port and accepts, but never writes to any connection.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> connections;
        // Each accepted socket is kept so the test can watch its state from the server side.
        connect(&silent, &QTcpServer::newConnection, &silent,
                [&] { connections << silent.nextPendingConnection(); });
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        dialog.open();
        dialog.edtUrl->setText(
            QStringLiteral("http://127.0.0.1:%1/login").arg(silent.serverPort()));
        // No hooks are replaced, so this runs the dialog's real check against the silent port.
        dialog.btnOkClick();
        QTRY_COMPARE(connections.size(), 1);
        // 取消 is clicked only after the request has reached the server.
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Long before the check's own limit of 30 s without data.
        QTRY_COMPARE(connections.first()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(connections.size(), 1); // no second request after the first was given up
    }

    // The default checks are the real server-page check, request and markers.
    void defaultChecksAskTheServer_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        // The two pages share the loginbox_content element and differ only in its content. No file
        // exists at the third path, and that row expects kWrongAddress.
        QTest::newRow("enterprise login page") << "/ent/login" << QString();
        QTest::newRow("login page of another edition") << "/std/login" << kNotEnterprise;
        QTest::newRow("missing page") << "/nothing/login" << kWrongAddress;
    }
    void defaultChecksAskTheServer() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        kv::test::StandinServer server;
        server.putFile("/ent/login",
                       "<div id=\"loginbox_content\">\xE4\xBC\x81\xE4\xB8\x9A\xE7\x89\x88</div>",
                       "text/html; charset=utf-8");
        server.putFile("/std/login", "<div id=\"loginbox_content\">x</div>",
                       "text/html; charset=utf-8");
        TempWorkingFolder folder;
        TfrmSetUrl dialog;
        Messages messages;
        messages.attach(dialog);
        dialog.open();
        // The full address, with host and port, of the path on the StandinServer.
        const QString address = QString::fromStdString(server.url(path.toStdString()));
        dialog.edtUrl->setText(address);
        save(dialog);
        // A hidden error line counts as no error, whatever text it holds.
        QCOMPARE(dialog.lblErr->isHidden() ? QString() : dialog.lblErr->text(), error);
        // Only an accepted address is written, as the host in a CRLF [server] section.
        QCOMPARE(TempWorkingFolder::settings(),
                 error.isEmpty() ? "[server]\r\nhost=" + address.toUtf8() + "\r\n"
                                 : QByteArray("<no file>"));
        // No outcome, accepted or refused, goes through the message box.
        QVERIFY(messages.shown.isEmpty());
    }
};

// QTEST_MAIN builds the application object and runs the private slots in declaration order. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TfrmSetUrlTest)
#include "tfrm_set_url_test.moc"
