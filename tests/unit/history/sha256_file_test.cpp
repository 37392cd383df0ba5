// Content hashes for the duplicate mark: known digests across the read-block
// boundaries, and clear refusals that never wait on a FIFO.
#include "client/history/history_error.h"
#include "client/history/sha256_file.h"
#include "history_fixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv::history {
namespace {

TEST(Sha256File, KnownDigests) {
    // Digests from FIPS 180-2 and, for the block-sized files, sha256sum.
    const struct {
        const char* what;
        std::string content;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"256 KiB of zeros", std::string(262144, '\0'),
         "8a39d2abd3999ab73c34db2476849cddf303ce389b35826850f9a700589b4a90"},
        {"256 KiB and one byte of zeros", std::string(262145, '\0'),
         "b27a032984ea8a6bec700c3d6f63f8fcfbf8ff8ef87e972891feda4eea4aad0c"},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        const auto path = folder.file("简历.bin");
        test::writeBytes(path, c.content);
        EXPECT_EQ(sha256File(path), c.digest) << c.what;
    }
}

TEST(Sha256File, WhatIsNoReadableFileIsAClearError) {
    test::TempFolder folder;
    for (const auto& path : {folder.file("missing.doc"), folder.path()}) {
        try {
            sha256File(path);
            ADD_FAILURE() << "hashed " << path;
        } catch (const FileHashError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
}

#ifndef _WIN32 // no FIFOs on Windows
TEST(Sha256File, AFifoIsRefusedWithoutWaitingForAWriter) {
    test::TempFolder folder;
    const auto fifo = folder.file("pipe.doc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto outcome = std::async(std::launch::async, [&] {
        try {
            sha256File(fifo);
            return std::string("hashed");
        } catch (const FileHashError& error) {
            return std::string(error.what());
        }
    });
    const bool inTime = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) {
        // Free the reader stuck in open() so the test fails instead of hanging.
        // Closing it at once lets a read that follows see the end of the data.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        outcome.wait();
    }
    ASSERT_TRUE(inTime) << "sha256File waited for the FIFO's writer";
    EXPECT_NE(outcome.get().find(fifo), std::string::npos);
}
#endif

} // namespace
} // namespace kv::history
