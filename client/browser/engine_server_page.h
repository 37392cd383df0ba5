#pragma once
#include "client/upload/server_page.h"

#include <QPointer>

class TChromium;

// The server page of the first tab as the uploader sees it, over the engine.
// The engine has no frame interface, so frames are found and read by scripts
// in the main frame. Those run in an isolated world, where the page's own
// scripts cannot interfere; only the page's functions run in its own world.
class EngineServerPage : public kv::ServerPage {
public:
    explicit EngineServerPage(TChromium* view);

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
    QPointer<TChromium> view_;
};
