#pragma once
#include "client/upload/server_page.h"
#include "client/upload/upload_queue.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Works off the upload queue, one tick at a time, through the logged-in
// server page, and tells the queue each step of a record. A tick runs as a
// chain of callbacks because the page answers asynchronously; the order of its
// effects is that of a blocking tick. The server address is read from the
// queue once a tick: only a page on its origin is asked for anything.
class Uploader {
public:
    static constexpr const char* kLoginFrame = "zxhiddeniframe";
    static constexpr int kFrameWaitMs = 5000;

    Uploader(ServerPage& page, UploadQueue& queue);
    ~Uploader();

    // One tick of the upload timer. A tick that comes while the previous one
    // still waits for the page is skipped; the next one abandons it.
    void timerUploadTimer();
    bool tickRunning() const { return tick_ != nullptr; }
    // How long a tick gives the page to create the frames it asked for.
    void setFrameWait(int milliseconds) { frameWaitMs_ = milliseconds; }

    // The answer read from a record's frame.
    void uploadResultReceived(const std::u16string& source);

    static std::string frameNameFor(const std::string& key) { return "zxiframe" + key; }

    void addIframeToBrowser(const std::string& frameName);
    void delIframeToBrowser(const std::string& frameName);

    // Builds the request for the record of key and loads it into the record's
    // frame. Failed: no frame, or the file cannot be read. Changed: the file's
    // content is not what was captured for the record. PageLost: the page
    // lost the request on its way (it navigated), or it is no longer on the
    // server's origin. The record is marked sent as soon as the request is
    // handed to the page.
    enum class HandOver { Sent, Failed, Changed, PageLost };
    static constexpr const char16_t* kFileChangedText =
        u"文件在下载后已被改动，未上传。如需上传现在的文件，请在上传记录中重新上传。";
    void uploadFile(const std::string& key, std::function<void(HandOver)> done);

    // Frame names are letters and digits only; others never reach a script.
    static bool isFrameName(std::string_view name);

private:
    struct Tick;
    void secondPass();
    void handleKey(std::size_t index);
    void finishTick();
    void abandonTick();
    // Whether the server page is on the configured server's origin now: a link
    // or a redirect may have taken it elsewhere at any moment of a tick.
    bool onServerPage() const;
    // Looks up "zxhiddeniframe", but only on the server's origin: any other
    // page counts as not logged in and is not asked.
    void findLoginFrame(std::function<void(bool)> done);
    void waitsForLogin(const std::string& key);

    ServerPage& page_;
    UploadQueue& queue_;
    UploadMap& map_; // the queue's records
    std::unique_ptr<Tick> tick_;
    int skippedTicks_ = 0;
    int frameWaitMs_ = kFrameWaitMs;
    std::string serverAddress_;   // as read at the start of the current tick
    std::shared_ptr<bool> alive_; // renewed per tick: callbacks of an ended tick are dropped
    std::shared_ptr<bool> life_;  // the uploader's own lifetime
};

} // namespace kv
