#include "client/upload/uploader.h"

#include "client/upload/server_origin.h"
#include "client/upload/upload_answer.h"
#include "client/upload/upload_body.h"
#include "common/text/ansi.h"
#include "common/text/hex_text.h"

namespace kv {

struct Uploader::Tick {
    bool loginFrameMissing = false;
    std::set<std::string> framesAsked; // keys whose frame this tick asked for
    std::vector<std::string> keys;
};

Uploader::Uploader(ServerPage& page, UploadQueue& queue)
    : page_(page), queue_(queue), map_(queue.uploadMap()), alive_(std::make_shared<bool>(true)),
      life_(std::make_shared<bool>(true)) {}

Uploader::~Uploader() = default;

bool Uploader::isFrameName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// The name goes into the page's own script between quotation marks: anything
// but letters and digits (a hand-edited key, a server's answer) stays out.
void Uploader::addIframeToBrowser(const std::string& frameName) {
    if (isFrameName(frameName))
        page_.runScript("addzxiframe(\"" + frameName + "\")");
}

void Uploader::delIframeToBrowser(const std::string& frameName) {
    if (isFrameName(frameName))
        page_.runScript("delzxiframe(\"" + frameName + "\")");
}

void Uploader::timerUploadTimer() {
    if (tick_) {
        // A page that never answers (destroyed mid-tick) must not stop the
        // queue for good: after one skipped tick the stuck one is abandoned.
        if (++skippedTicks_ < 2)
            return;
        abandonTick();
    }
    skippedTicks_ = 0;
    tick_ = std::make_unique<Tick>();
    serverAddress_ = queue_.serverAddress();
    std::weak_ptr<bool> alive = alive_;
    findLoginFrame([this, alive](bool found) {
        if (alive.expired())
            return;
        tick_->loginFrameMissing = !found;
        if (!found)
            return secondPass();
        for (const std::string& key : map_.keys()) {
            const TMyUploadInfo* record = map_.find(key);
            if (record && record->Status == kNotStarted) {
                addIframeToBrowser(frameNameFor(key));
                tick_->framesAsked.insert(key);
            }
        }
        if (tick_->framesAsked.empty())
            return secondPass();
        page_.waitProcessMessages(frameWaitMs_, [this, alive] {
            if (!alive.expired())
                secondPass();
        });
    });
}

bool Uploader::onServerPage() const {
    return onServerOrigin(page_.mainFrameUrl(), serverAddress_);
}

void Uploader::findLoginFrame(std::function<void(bool)> done) {
    if (!onServerPage())
        return done(false);
    std::weak_ptr<bool> life = life_;
    page_.findFrame(kLoginFrame, [this, life, done](bool found) {
        if (life.expired())
            return;
        // The answer may come from a page that has left the server since.
        done(found && onServerPage());
    });
}

void Uploader::secondPass() {
    tick_->keys = map_.keys(); // includes records that arrived during the wait
    handleKey(0);
}

void Uploader::handleKey(std::size_t index) {
    if (index >= tick_->keys.size())
        return finishTick();
    const std::string key = tick_->keys[index];
    auto next = [this, index] { handleKey(index + 1); };
    TMyUploadInfo* record = map_.find(key);
    if (!record)
        return next();
    std::weak_ptr<bool> alive = alive_;
    switch (record->Status) {
    case kSucceeded: {
        const std::u16string message = record->FilePath + u" 上传成功！";
        queue_.finish(key);
        queue_.showAlert(message, false);
        return next();
    }
    case kFailed: {
        const std::u16string message =
            u"上传简历：" + record->FilePath + u"出错！" + u"\r" + record->ErrorText;
        queue_.finish(key);
        queue_.showAlert(message, true);
        // Another site's page is told nothing, not even that an upload failed.
        if (onServerPage())
            page_.runScript("showclientupload()");
        return next();
    }
    case kSent:
        if (!onServerPage())
            return next();
        page_.findFrame(frameNameFor(key), [this, alive, key, next](bool exists) {
            if (alive.expired())
                return;
            if (exists && onServerPage()) {
                // The answer may come after this tick has ended.
                std::weak_ptr<bool> life = life_;
                page_.frameSource(frameNameFor(key), [this, life](const std::u16string& source) {
                    if (!life.expired())
                        uploadResultReceived(source);
                });
            }
            next();
        });
        return;
    case kNotStarted:
        findLoginFrame([this, alive, key, next](bool found) {
            if (alive.expired())
                return;
            tick_->loginFrameMissing = !found;
            if (!found) {
                waitsForLogin(key);
                return next();
            }
            // A record that arrived after this tick asked for frames waits for a
            // later tick instead of failing for want of its frame.
            if (!tick_->framesAsked.count(key))
                return next();
            TMyUploadInfo* current = map_.find(key);
            if (!current || current->Status != kNotStarted)
                return next();
            uploadFile(key, [this, alive, key, next](HandOver result) {
                if (alive.expired())
                    return;
                TMyUploadInfo* r = map_.find(key);
                if (r && result == HandOver::Failed) {
                    r->Status = kFailed;
                    r->ErrorText = u"文件不存在或无法打开！";
                    queue_.recordEvent(key, UploadEvent::FileError, r->ErrorText);
                }
                // Another file now lies at the path (a later download, an
                // edit): it is not sent under this record.
                if (r && result == HandOver::Changed) {
                    r->Status = kFailed;
                    r->ErrorText = kFileChangedText;
                    queue_.recordEvent(key, UploadEvent::FileChanged, r->ErrorText);
                }
                // The page left the server before the request was made.
                if (result == HandOver::PageLost)
                    waitsForLogin(key);
                // Sent, or lost by the page on the way: the record stays sent,
                // like one whose frame the page loses later.
                next();
            });
        });
        return;
    default:
        return next();
    }
}

void Uploader::abandonTick() {
    tick_.reset();
    alive_ = std::make_shared<bool>(true); // callbacks of the old tick find theirs expired
}

void Uploader::finishTick() {
    if (tick_->loginFrameMissing && queue_.newDownloadQueued()) {
        queue_.showAlert(u"不能自动上传，请先登录！", true);
        queue_.loginRequested();
    }
    tick_.reset();
    alive_ = std::make_shared<bool>(true);
    queue_.stopWhenEmpty();
}

void Uploader::uploadFile(const std::string& key, std::function<void(HandOver)> done) {
    const TMyUploadInfo* record = map_.find(key);
    if (!record)
        return done(HandOver::Failed);
    std::weak_ptr<bool> alive = alive_;
    const std::string frameName = frameNameFor(key);
    const std::u16string path = record->FilePath;
    page_.findFrame(frameName, [this, alive, key, frameName, path, done](bool exists) {
        if (alive.expired())
            return;
        if (!exists)
            return done(HandOver::Failed);
        // The page may have left the server while its frame was looked up: the
        // record stays as it is, for a later tick on the server's page.
        if (!onServerPage()) {
            if (tick_)
                tick_->loginFrameMissing = true;
            return done(HandOver::PageLost);
        }
        std::string address;
        TZxUploadFile::Request request;
        try {
            address = TZxUploadFile::uploadAddress(page_.mainFrameUrl());
            if (address.empty())
                return done(HandOver::Failed);
            request = TZxUploadFile::buildRequest(frameName, path);
        } catch (const std::exception&) {
            return done(HandOver::Failed);
        }
        const auto captured = queue_.capturedSha256(key);
        if (captured && sha256Text(request.fileContent()) != *captured)
            return done(HandOver::Changed);
        // From here the request may reach the server, whatever becomes of this
        // tick: the record is never sent a second time in this run.
        if (TMyUploadInfo* r = map_.find(key)) {
            r->Status = kSent;
            queue_.recordEvent(key, UploadEvent::Sent);
        }
        page_.loadRequestIntoFrame(
            frameName, address, request.contentType, std::move(request.body),
            [done](bool handed) { done(handed ? HandOver::Sent : HandOver::PageLost); });
    });
}

void Uploader::uploadResultReceived(const std::u16string& source) {
    // A page that has left the server since the answer was asked for may have
    // made it up; a lost answer only means the file goes again after a restart.
    if (!onServerPage())
        return;
    const auto answer = parseUploadAnswer(wideToAnsi(source));
    if (!answer)
        return;
    delIframeToBrowser(answer->frameName);
    TMyUploadInfo* record = map_.find(answer->key);
    // Only a record that awaits an answer takes one: the same address queued
    // again meanwhile is a new record, not yet sent.
    if (!record || record->Status != kSent)
        return;
    record->Status = answer->failed() ? kFailed : kSucceeded;
    record->ErrorText = ansiToWide(answer->message);
    queue_.recordEvent(answer->key, answer->failed() ? UploadEvent::Failed : UploadEvent::Succeeded,
                       record->ErrorText);
}

void Uploader::waitsForLogin(const std::string& key) {
    // Only a record that is still to be sent waits; one sent meanwhile (or
    // lost by the page on its way) has moved on.
    const TMyUploadInfo* record = map_.find(key);
    if (record && record->Status == kNotStarted)
        queue_.recordEvent(key, UploadEvent::WaitingLogin);
}

} // namespace kv
