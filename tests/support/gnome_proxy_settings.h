#pragma once
#include "common/net/system_proxy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>

namespace kv::test {

// GNOME's proxy settings for a test, kept by gsettings' keyfile backend in a
// folder of the test's own, which kv_net then reads as the desktop's. The
// environment's proxy variables, which would come first, are cleared.
class GnomeProxySettings {
public:
    GnomeProxySettings() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
        QDir().mkpath(config_.filePath(QStringLiteral("glib-2.0/settings")));
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }

    // Replaces the settings and has kv_net read them again; false when they
    // could not be written.
    bool write(const QByteArray& keyfile) {
        QFile file(config_.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
        if (!file.open(QIODevice::WriteOnly) || file.write(keyfile) != keyfile.size())
            return false;
        file.close();
        kv::net::reloadSystemProxy();
        return true;
    }

    // The automatic setting with the script at address.
    static QByteArray autoConfig(const std::string& address) {
        return "[system/proxy]\nmode='auto'\nautoconfig-url='" +
               QByteArray::fromStdString(address) + "'\n";
    }

private:
    QTemporaryDir config_;
};

} // namespace kv::test
