#pragma once
#include <cstdint>
#include <string>

// A temporary installation folder whose path contains a blank, holding the
// recording stand-in client as "kelvara" (version 2.0.0.0).
class InstallFolder {
public:
    explicit InstallFolder(bool withClient = true);
    ~InstallFolder();
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    const std::string& root() const { return root_; }     // holds the folder
    const std::string& folder() const { return folder_; } // with trailing "/"
    std::string path(const std::string& name) const { return folder_ + name; }
    // The lines the client wrote, one per start ("" when never started).
    std::string started() const;
    static std::string recordingClient(); // the built client program
    static std::string clientBytes();
    // The recording client with another version in its version record.
    static std::string clientBytes(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                   std::uint16_t build);

private:
    std::string root_;
    std::string folder_;
};
