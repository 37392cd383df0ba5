#pragma once
#include "client/upload/engine_server_page.h"

#include <QPointer>

#include <cstddef>

class TChromium;

namespace kv::bench {

// A variant of the engine's server page that differs in one thing: the upload
// body goes to the page in pieces, one script per piece, each sent after the
// previous one has been taken, instead of as one Base64 text inside one script.
// The client then never holds more than the body and one piece's script, and
// the user-interface thread never builds or hands over a script of the whole
// body. Everything else is the engine's own page adapter.
class ChunkedServerPage : public kv::ServerPage {
public:
    ChunkedServerPage(TChromium* view, std::size_t chunkBytes);

    void findFrame(const std::string& name, std::function<void(bool)> done) override;
    std::string mainFrameUrl() const override;
    void runScript(const std::string& code) override;
    void loadRequestIntoFrame(const std::string& frameName, const std::string& address,
                              const std::string& contentType, std::string body,
                              std::function<void(bool)> done) override;
    void frameSource(const std::string& frameName,
                     std::function<void(const std::u16string&)> done) override;
    void waitProcessMessages(int milliseconds, std::function<void()> done) override;

private:
    EngineServerPage engine_;
    QPointer<TChromium> view_;
    std::size_t chunkBytes_;
};

} // namespace kv::bench
