#include "client/app/application.h"
#include "client/app/bring_to_front.h"
#include "client/app/hand_off.h"
#include "client/app/start_main_window.h"
#include "client/ui/tfrm_job_url.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tfrm_set_url.h"
#include "common/net/pac_resolver.h"
#include "common/platform/desktop_setup.h"
#include "common/platform/file_version.h"
#include "common/platform/instance_lock.h"
#include "common/platform/instance_raise.h"
#include "common/platform/process.h"
#include "common/platform/startup_trace.h"

#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

// The program's version record, defined in version.cpp.
extern "C" const kv::FixedFileInfo kvFixedFileInfo;

namespace {

// How long a second start waits for each step of the running client's answer.
constexpr int kRaiseWaitMs = 500;

// Read through volatile: the version a release stamps into the file is what is
// printed, never a value the compiler folded in.
void printVersion() {
    const volatile kv::FixedFileInfo& record = kvFixedFileInfo;
    const unsigned ms = record.fileVersionMS, ls = record.fileVersionLS;
    std::printf("kelvara %u.%u.%u.%u\n", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
}

} // namespace

int main(int argc, char* argv[]) {
    kv::traceStartup("client: started");
    std::setlocale(LC_ALL, "");
    // Taken before Qt removes the options it knows from argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before the lock, the hand-off and the toolkit: it needs no display.
    if (args.size() == 1 && args.front() == "--version") {
        printVersion();
        return 0;
    }

    kv::InstanceLock instance(kv::app::kInstanceName);
    // A hand-off needs nothing but the lock and the start of the update
    // program: no toolkit, no windows, and so no browser engine either.
    // Whether the update program starts or not, the client ends here.
    if (instance.acquired()) {
        if (const auto updater = kv::app::handOffTarget(args, kv::executableFolder())) {
            kv::startDetached(kv::app::quoteArgument(*updater));
            kv::traceStartup("client: updater started");
            return 0;
        }
    }

    kv::app::TApplication app(argc, argv);
    // The server check's requests take the desktop's auto-config script too.
    kv::net::installPacResolver();
    kv::setUpDesktop(app, {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")});
    const QString raiseSocket = kv::raiseSocketPath(instance.path());
    if (!instance.acquired()) {
        // The running client comes to the front, the message above it.
        kv::askRunningInstanceToRaise(raiseSocket, kRaiseWaitMs);
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"),
                        QStringLiteral("程序已执行，请不要重复执行"), QMessageBox::Ok);
        box.exec();
        return 0;
    }
    // The application's title. Not its display name: the toolkit would append
    // that to every window's caption.
    QApplication::setApplicationName(QStringLiteral("澜岳猎头客户端"));
    // The desktop entry's name: on Wayland the compositor matches the window
    // to it (icon, activation token of a launch).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.moravin.kelvara"));

    // The three windows, in this order, live until the client ends.
    TfrmMain frmMain;
    TfrmSetUrl frmSetUrl;
    TfrmJobUrl frmJobUrl;
    frmMain.setFrmSetUrl(&frmSetUrl);
    frmMain.setFrmJobUrl(&frmJobUrl);
    frmMain.reportCurrentError = [&app] { app.reportCurrentError(); };

    // Listens from before the start sequence, whose server address dialog may
    // be what a second start has to bring forward.
    const kv::InstanceRaiseServer raiseServer(raiseSocket,
                                              [&frmMain] { kv::app::bringToFront(frmMain); });

    // Cancel in the server address dialog ends the client before the main
    // window was ever on screen.
    if (!kv::app::startMainWindow(frmMain, app))
        return 0;
    return app.exec();
}
