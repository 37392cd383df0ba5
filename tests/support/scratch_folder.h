#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::test {

// A file's bytes as stored, and written as given (binary mode).
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// The names in the current folder, sorted, without "." and "..".
std::vector<std::string> folderEntries();

// Each test runs in a folder of its own under the temporary folder, made the
// current folder (the settings file is "./setting.ini"); whatever the test
// left in it, read-only files too, goes afterwards.
class InScratchFolder : public ::testing::Test {
protected:
    explicit InScratchFolder(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override;
    void TearDown() override;

private:
    const std::string prefix_;
    std::string folder_;
    std::string previous_;
};

} // namespace kv::test
