#include "client/browser/engine_profile.h"

#include "client/browser/chromium_page.h"
#include "client/browser/tchromium.h"

#include <QCoreApplication>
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

} // namespace

QWebEngineProfile* sharedProfile() {
    if (!profile) {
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
