#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "common/net/pac_resolver.h"
#include "common/platform/desktop_setup.h"
#include "common/platform/instance_lock.h"
#include "common/platform/process.h"
#include "common/platform/startup_trace.h"
#include "updater/core/document_fetch.h"
#include "updater/core/signed_document.h"
#include "updater/core/update_keys.h"
#include "updater/message_box.h"
#include "updater/tform1.h"

using kv::updater::MessageBox;

int main(int argc, char** argv) {
    kv::traceStartup("updater: started");
    QApplication app(argc, argv);
    // The document and the package take the desktop's auto-config script too.
    kv::net::installPacResolver();
    kv::setUpDesktop(app, {QStringLiteral("qtbase")});
    QApplication::setWindowIcon(kv::updater::TForm1::programIcon());
    const kv::InstanceLock lock("moravin information technology updater");
    if (!lock.acquired()) {
        MessageBox::show(nullptr, QStringLiteral("提示"),
                         QStringLiteral("升级程序正在运行，请不要重复执行"), MessageBox::Icon::None);
        return 0;
    }
    QCoreApplication::setApplicationName(QStringLiteral("升级"));
    // A keyed build checks with the keys it was built with, never with keys an
    // update brings; the build refuses key files it cannot read.
    const std::vector<std::string_view> keyFiles = kv::updater::builtInUpdateKeyFiles();
    std::vector<kv::updater::SignifyPublicKey> keys;
    try {
        keys = kv::updater::parseUpdateKeys(keyFiles);
    } catch (const std::exception&) {
        keys.clear(); // still keyed: every update is refused
    }
    int rc = 0;
    {
        kv::updater::TForm1 form(kv::executableFolder(), kv::updater::updateUrl(),
                                 !keyFiles.empty(), std::move(keys));
        form.show();
        rc = app.exec();
    }
    // Worker threads are neither awaited nor stopped: a transfer still running
    // after a cancel ends with the process.
    std::fflush(nullptr);
    std::_Exit(rc);
}
