#pragma once
// What the tests on a resume's road share: the live alerts, the queue on
// disk, logging in on the stand-in's server page and driving the upload ticks.
#include "client/settings/settings_file.h"
#include "client/ui/tfrm_main.h"
#include "client/ui/tips_alert.h"
#include "client/upload/uploader.h"

#include <QFile>
#include <QtTest>

#include <memory>

#include <string>
#include <vector>

namespace kv::test::road {

constexpr int kWait = 20000;
inline const char* const kIni = "./setting.ini";
inline const char* const kQueue = "UPDLOAD_RESUMES";

// The alerts on screen, "E:" for an error and "S:" for anything else.
inline QStringList alertTexts() {
    QStringList texts;
    for (TipsAlert* a : TipsAlert::liveAlerts())
        texts << (a->headerText() == "出错" ? "E:" : "S:") + a->messageText();
    return texts;
}

inline void dropAlerts() {
    for (TipsAlert* a : TipsAlert::liveAlerts())
        delete a;
}

inline std::vector<std::string> queueKeys() {
    return kv::settings::listKeys(kIni, kQueue);
}

// Starts a client in the current folder, its settings pointing at the
// stand-in's login page (plus extraSettings), as the client's entry does:
// FormShow right before the first show. Waits for the login page; the
// upload ticks wait 300 ms for frames. Null when the page never came.
inline std::unique_ptr<TfrmMain> startClient(const QString& loginUrl,
                                             const QByteArray& extraSettings = {}) {
    QFile ini(QStringLiteral("setting.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    ini.write("[server]\r\nhost=" + loginUrl.toUtf8() + "\r\n" + extraSettings);
    ini.close();
    auto w = std::make_unique<TfrmMain>();
    w->FormShow();
    w->show();
    if (!QTest::qWaitFor(
            [&] { return w->chrmZx->url().path() == "/login" && !w->chrmZx->title().isEmpty(); },
            kWait))
        return nullptr;
    w->uploader().setFrameWait(300);
    return w;
}

// Submits the filled-in login form once the page is complete; a submit made
// while the previous one is under way would cancel it.
inline void logIn(TfrmMain& w) {
    for (int attempt = 0; attempt < 5 && w.chrmZx->url().path() != "/main"; ++attempt) {
        w.chrmZx->runScript("var f = document.querySelector('form'); if (f) f.submit();", nullptr);
        (void)QTest::qWaitFor([&] { return w.chrmZx->url().path() == "/main"; }, 10000);
    }
    QCOMPARE(w.chrmZx->url().path(), QStringLiteral("/main"));
}

// One upload tick, to its end.
inline void tick(TfrmMain& w) {
    w.timerUploadTimer();
    QTRY_VERIFY_WITH_TIMEOUT(!w.uploader().tickRunning(), kWait);
}

// Ticks until the record of key leaves the sent state (or it is gone).
inline void tickWhileSent(TfrmMain& w, const std::string& key) {
    for (int round = 0; round < 30; ++round) {
        const kv::TMyUploadInfo* r = w.uploads().uploadMap().find(key);
        if (!r || r->Status != kv::kSent)
            return;
        tick(w);
        QTest::qWait(200);
    }
}

} // namespace kv::test::road
