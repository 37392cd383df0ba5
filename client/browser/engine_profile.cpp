#include "client/browser/engine_profile.h"

#include "client/browser/chromium_page.h"
#include "client/browser/tchromium.h"
#include "common/net/system_proxy.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace kv::browser {

namespace {

QPointer<QWebEngineProfile> profile;
bool started = false;

// A download belongs to the view whose page asked for it. Without such a view
// (a page already released) nobody can decide where it goes, so it is cancelled.
// Runs inside the signal: the request must be accepted or cancelled before it returns.
void routeDownload(QWebEngineDownloadRequest* request) {
    auto* page = qobject_cast<ChromiumPage*>(request->page());
    TChromium* owner = page ? page->owner() : nullptr;
    if (!owner) {
        request->cancel();
        return;
    }
    owner->handleDownloadRequest(request);
}

// Settings of the engine process, read when the engine starts: its own texts
// (error pages, pickers) in Chinese; no log, the client keeps none: the engine
// writes only fatal errors and its report of settings stays quiet; and the
// desktop's proxy, which this engine does not read from GNOME by itself.
void prepareEngineStart() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray& name, const QByteArray& value) {
        if (!flags.contains(name))
            flags += (flags.isEmpty() ? "" : " ") + name + "=" + value;
    };
    add("--lang", "zh-CN");
    add("--log-level", "3");
    for (const std::string& item : kv::net::engineSwitches(kv::net::systemProxy())) {
        const auto equals = item.find('=');
        add(QByteArray::fromStdString(item.substr(0, equals)),
            QByteArray::fromStdString(item.substr(equals + 1)));
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Pages are read out by screen readers too; the engine builds their tree
    // only while an assistive technology listens.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

} // namespace

QWebEngineProfile* sharedProfile() {
    if (!profile) {
        prepareEngineStart();
        // No storage name: an off-the-record profile.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpAcceptLanguage(QStringLiteral("zh-CN"));
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, &routeDownload,
                         Qt::DirectConnection);
        started = true;
    }
    return profile;
}

bool engineStarted() { return started; }

} // namespace kv::browser
