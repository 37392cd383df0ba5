// The update document a release writes, read by the updater's own walk: every
// client below the release's version is offered the release's package with
// the names the maintainer asked to remove, every other client is up to date.
//
// The document and what the release was made with come from the environment:
//   KELVARA_RELEASE_DOCUMENT     the document's path
//   KELVARA_RELEASE_VERSION      the release's version
//   KELVARA_RELEASE_PACKAGE_URL  where update.zip was said to be served
//   KELVARA_RELEASE_REMOVE       the --remove text given ("," separated)
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/split_text.h"
#include "updater/core/update_document.h"
#include "updater/core/version_text.h"

using kv::FileVersion;
using namespace kv::updater;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string versionText(const FileVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
}

FileVersion fromParts(const std::array<long, 4>& p) {
    return {uint16_t(p[0]), uint16_t(p[1]), uint16_t(p[2]), uint16_t(p[3])};
}

class ReleaseDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = environment("KELVARA_RELEASE_DOCUMENT");
        ASSERT_FALSE(path.empty()) << "KELVARA_RELEASE_DOCUMENT names no document";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        std::ostringstream text;
        text << in.rdbuf();
        xml = text.str();

        const VersionText version = parseVersionText(environment("KELVARA_RELEASE_VERSION"));
        ASSERT_EQ(version.kind, VersionText::Kind::Parsed) << "KELVARA_RELEASE_VERSION";
        release = version.parts;
        packageUrl = environment("KELVARA_RELEASE_PACKAGE_URL");
        ASSERT_FALSE(packageUrl.empty()) << "KELVARA_RELEASE_PACKAGE_URL";
        for (const std::string& name : kv::splitText(environment("KELVARA_RELEASE_REMOVE"), ","))
            removals.push_back(name);
    }

    // Clients just below the release in each part, and the oldest one.
    std::vector<FileVersion> olderClients() const {
        std::vector<FileVersion> older;
        if (fromParts(release) != FileVersion{})
            older.push_back({0, 0, 0, 0});
        for (std::size_t i = 0; i < 4; ++i) {
            if (release[i] == 0)
                continue;
            std::array<long, 4> p = release;
            p[i] -= 1;
            for (std::size_t j = i + 1; j < 4; ++j)
                p[j] = 65535;
            older.push_back(fromParts(p));
        }
        return older;
    }

    // The release itself, clients just above it in each part, and the newest.
    std::vector<FileVersion> currentClients() const {
        std::vector<FileVersion> current{fromParts(release), {65535, 65535, 65535, 65535}};
        for (std::size_t i = 0; i < 4; ++i) {
            if (release[i] == 65535)
                continue;
            std::array<long, 4> p = release;
            p[i] += 1;
            for (std::size_t j = i + 1; j < 4; ++j)
                p[j] = 0;
            current.push_back(fromParts(p));
        }
        return current;
    }

    std::string xml;
    std::array<long, 4> release{};
    std::string packageUrl;
    std::vector<std::string> removals;
};

TEST_F(ReleaseDocument, OffersThePackageToEveryOlderClient) {
    for (const FileVersion& client : olderClients()) {
        SCOPED_TRACE("client " + versionText(client));
        const CheckResult result = walkUpdateDocument(xml, client);
        ASSERT_EQ(result.outcome, usUpdateFound);
        EXPECT_EQ(result.downloadUrl, packageUrl);
        // The installation removes the package itself anyway, so naming it
        // changes nothing; every other name is one the maintainer gave.
        std::vector<std::string> removed;
        for (const std::string& name : result.removeList)
            if (name != "update.zip")
                removed.push_back(name);
        EXPECT_EQ(removed, removals);
    }
}

TEST_F(ReleaseDocument, FindsTheReleaseAndNewerClientsUpToDate) {
    for (const FileVersion& client : currentClients()) {
        SCOPED_TRACE("client " + versionText(client));
        const CheckResult result = walkUpdateDocument(xml, client);
        EXPECT_EQ(result.outcome, usUpToDate);
        EXPECT_TRUE(result.downloadUrl.empty());
    }
}

} // namespace
