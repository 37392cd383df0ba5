#pragma once
#include <functional>
#include <string>

namespace kv {

// What the uploader needs of the server page in the first tab. The engine
// answers scripts asynchronously, so look-ups report through callbacks; a
// callback may run at once or later, but always on the caller's thread.
class ServerPage {
public:
    virtual ~ServerPage() = default;

    // Whether a frame of that name exists at any depth of the page.
    virtual void findFrame(const std::string& name, std::function<void(bool)> done) = 0;
    // The main frame's current address.
    virtual std::string mainFrameUrl() const = 0;
    // Runs a script in the main frame; its result is not looked at.
    virtual void runScript(const std::string& code) = 0;
    // Posts the body to the address with the user's login state and shows the
    // answer in the named frame. done(false) when the frame does not exist or
    // the page is no longer on the address's origin.
    virtual void loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                                      const std::string& contentType, std::string body,
                                      std::function<void(bool)> done) = 0;
    // The frame's document source, delivered some time later; nothing when the
    // frame is gone by then.
    virtual void frameSource(const std::string& frameName,
                             std::function<void(const std::u16string&)> done) = 0;
    // Calls done after the given time while the window keeps processing messages.
    virtual void waitProcessMessages(int milliseconds, std::function<void()> done) = 0;
};

} // namespace kv
