// Opening the history: a damaged file is moved aside once and a new one used;
// a file that cannot be opened or written is an error and is left untouched.
#include "client/history/damaged_file.h"
#include "client/history/history_store.h"
#include "history_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv::history {
namespace {

namespace fs = std::filesystem;

// Counts names shaped like moved-aside files: any name, then .damaged-, eight digits, a dash, six
// digits, and an optional numeric suffix. regex_match must cover the whole name, so -wal and -shm
// companions are not counted.
int damagedFilesIn(const std::string& folder) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (std::regex_match(name, std::regex(R"(.+\.damaged-\d{8}-\d{6}(-\d+)?)")))
            ++found;
    }
    return found;
}

void fillRealHistory(const std::string& path, int rows) {
    // Builds a genuine database through the store itself, so the damage lands on a file with the
    // real schema. The store closes when it leaves scope.
    HistoryStore store(path);
    for (int i = 0; i < rows; ++i)
        store.addDownload(test::download("/home/u/下载/简历" + std::to_string(i) + ".doc",
                                         std::string(32, 'A'), i));
}

struct Damage {
    const char* what;
    std::function<void(const std::string& path)> make;
    bool withCompanions;
};

// Each case damages the file a different way. withCompanions also adds -wal and -shm files, to
// check that they move with it.
const Damage kDamages[] = {
    {"garbage bytes",
     [](const std::string& path) {
         std::string bytes;
         // A fixed 5000-byte pattern that has no database header.
         for (int i = 0; i < 5000; ++i)
             bytes += static_cast<char>((i * 7919) % 251);
         test::writeBytes(path, bytes);
     },
     true},
    {"a real history cut in half",
     [](const std::string& path) {
         fillRealHistory(path, 3000);
         const auto size = fs::file_size(path);
         // 3000 rows must make a file over 100 KiB, so that halving it cuts through real pages.
         // The assertion returns only from this lambda.
         ASSERT_GT(size, 100u * 1024);
         fs::resize_file(path, size / 2);
     },
     false},
    // Opens and answers simple reads; only the page check finds it.
    {"a real history with one page overwritten",
     [](const std::string& path) {
         fillRealHistory(path, 3000);
         std::string bytes = test::readBytes(path);
         const std::size_t page = 4096;
         // Rounds half the size down to a multiple of 4096, SQLite's default page size. For
         // example, a 409600-byte file gives 204800, so one whole aligned page is overwritten.
         const std::size_t middle = bytes.size() / 2 / page * page;
         for (std::size_t i = 0; i < page; ++i)
             bytes[middle + i] = static_cast<char>(0xA5 ^ (i * 31));
         test::writeBytes(path, bytes);
         // A schema query on a separate connection still succeeds, so a store that only reacted to
         // failed opens would miss this damage.
         EXPECT_EQ(test::inspect(path, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"),
                   "2"); // history and sqlite_sequence
     },
     false},
};

TEST(HistoryOpen, ADamagedFileIsMovedAsideOnceAndANewOneUsed) {
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        test::TempFolder folder;
        const std::string path = folder.file("upload_history.db");
        damage.make(path);
        // Taken before opening, to prove afterwards that the moved file is byte for byte the
        // damaged one.
        const std::string damagedBytes = test::readBytes(path);
        if (damage.withCompanions) {
            test::writeBytes(path + "-wal", "log of the damaged file");
            test::writeBytes(path + "-shm", "index of its log");
        }

        {
            HistoryStore store(path);
            const auto& outcome = store.openOutcome();
            // The store must report a replacement, describe the damage, and put the moved file
            // beside the original.
            ASSERT_EQ(outcome.kind, OpenOutcome::Kind::ReplacedDamaged);
            EXPECT_FALSE(outcome.damage.empty());
            EXPECT_EQ(fs::path(outcome.movedAsideTo).parent_path(), fs::path(path).parent_path());
            EXPECT_EQ(test::readBytes(outcome.movedAsideTo), damagedBytes) << "nothing is lost";
            if (damage.withCompanions) {
                EXPECT_EQ(test::readBytes(outcome.movedAsideTo + "-wal"),
                          "log of the damaged file");
                EXPECT_EQ(test::readBytes(outcome.movedAsideTo + "-shm"), "index of its log");
            }
            // The new database must be usable at once: one row, with its file name split from the
            // path.
            const auto id = store.addDownload(test::download("/d/new.doc", "", 1));
            EXPECT_EQ(store.count({}), 1);
            EXPECT_EQ(store.row(id)->fileName, "new.doc");
        }
        // Reopened after the first store has closed. The fresh file is sound, so the outcome is
        // plain Opened and no second copy is made.
        HistoryStore again(path);
        EXPECT_EQ(again.openOutcome().kind, OpenOutcome::Kind::Opened) << "reported once only";
        EXPECT_EQ(again.count({}), 1);
        EXPECT_EQ(damagedFilesIn(folder.path()), 1);
    }
}

TEST(HistoryOpen, TheMovedFileIsNamedAfterTheLocalTimeAndNeverOverwritten) {
    test::TempFolder folder;
    const std::string path = folder.file("upload_history.db");
    // tm_isdst -1 lets mktime decide daylight saving itself. The expected name therefore follows
    // local time, not UTC.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 13;
    local.tm_hour = 3;
    local.tm_min = 15;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);

    test::writeBytes(path, "first");
    test::writeBytes(path + "-wal", "first log");
    // The -wal file moves with the main file, under the new name plus -wal.
    const auto first = moveDamagedAside(path, when);
    EXPECT_EQ(first, path + ".damaged-20261213-031500");
    EXPECT_FALSE(test::exists(path));
    EXPECT_FALSE(test::exists(path + "-wal"));
    EXPECT_EQ(test::readBytes(first + "-wal"), "first log");

    test::writeBytes(path, "second");
    // Same instant, and the first name is already taken: the new name gets -2 and the earlier file
    // is left as it was.
    const auto second = moveDamagedAside(path, when);
    EXPECT_EQ(second, path + ".damaged-20261213-031500-2");
    EXPECT_EQ(test::readBytes(first), "first");
    EXPECT_EQ(test::readBytes(second), "second");
}

// Left out of the Windows build: a FIFO in the database's place, and
// permission bits that hold for an unprivileged user in a forked child.
#ifndef _WIN32
TEST(HistoryOpen, APathThatCannotHoldTheFileIsAnErrorThatNamesIt) {
    test::TempFolder folder;
    test::writeBytes(folder.file("plain"), "a file, not a folder");
    // Three paths that cannot hold a database file: one under a plain file, a folder, and a FIFO.
    fs::create_directory(folder.file("upload_history.db"));
    ASSERT_EQ(::mkfifo(folder.file("fifo.db").c_str(), 0600), 0);
    const std::string cases[] = {folder.file("plain/upload_history.db"),
                                 folder.file("upload_history.db"), folder.file("fifo.db")};
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        // In a child: a FIFO that were opened and read would never answer.
        const auto result = test::runInChild(test::As::Myself, [&](int textFd) {
            try {
                HistoryStore store(path);
                // Opening without an error is exit code 1, and the alarm turns a hang into -1.
                // Only 0 passes.
                return 1;
            } catch (const HistoryError& error) {
                const std::string text = error.what();
                // The message goes back through the pipe, and the parent checks that it names the
                // path.
                [[maybe_unused]] auto written = ::write(textFd, text.data(), text.size());
                return 0;
            }
        });
        EXPECT_EQ(result.exitCode, 0) << "expected a HistoryError at once";
        EXPECT_NE(result.text.find(path), std::string::npos) << result.text;
    }
    // Every object must afterwards be as it was before, and nothing may be moved aside.
    EXPECT_TRUE(fs::is_directory(folder.file("upload_history.db"))) << "a folder is never moved";
    EXPECT_TRUE(fs::is_fifo(folder.file("fifo.db")));
    EXPECT_EQ(test::readBytes(folder.file("plain")), "a file, not a folder");
    EXPECT_EQ(damagedFilesIn(folder.path()), 0);
}

// Root writes through any permission bits, so the opening runs as nobody.
class ReadOnlyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(folder.path().c_str(), 0755);
        fs::create_directory(readOnly);
        fs::create_directory(writable);
        ::chmod(writable.c_str(), 0777);
    }

    // 0 when opening failed with HistoryError (its text in `text`), 1 when
    // the store opened and took a row, 3 when it opened but the first write
    // failed (too late: the client must learn it at the start), 2 for any
    // other exception.
    static test::ChildResult tryOpen(const std::string& path) {
        // Both the open and the first write run in the child as nobody, so permission bits apply
        // even when the tests run as root.
        return test::runInChild(test::As::Nobody, [&](int textFd) {
            std::unique_ptr<HistoryStore> store;
            try {
                store = std::make_unique<HistoryStore>(path);
            } catch (const HistoryError& error) {
                const std::string text = error.what();
                [[maybe_unused]] auto written = ::write(textFd, text.data(), text.size());
                return 0;
            } catch (...) {
                return 2;
            }
            try {
                store->addDownload(test::download("/d/a.doc", "", 1));
                return 1;
            } catch (...) {
                return 3;
            }
        });
    }

    test::TempFolder folder;
    std::string readOnly = folder.file("ro");
    std::string writable = folder.file("rw");
};

TEST_F(ReadOnlyTest, TheUnprivilegedUserCanUseAWritableFolder) {
    // Shows that the failures below come from the permissions, not the set-up.
    EXPECT_EQ(tryOpen(writable + "/upload_history.db").exitCode, 1);
}

TEST_F(ReadOnlyTest, AReadOnlyFolderOrFileIsAnErrorAndTheFileStaysAsItWas) {
    // A sound history, placed in the folder that is about to become read-only.
    const std::string sound = readOnly + "/upload_history.db";
    fillRealHistory(sound, 2);
    const std::string soundBytes = test::readBytes(sound);
    const std::string writableFile = readOnly + "/writable.db";
    fillRealHistory(writableFile, 2);
    ::chmod(writableFile.c_str(), 0666); // the file may be written, its folder not
    const std::string writableBytes = test::readBytes(writableFile);
    ::chmod(readOnly.c_str(), 0555);
    // Root's file (0644) in a folder anyone may write: SQLite itself would
    // open it for reading only, and could even make its "-wal" beside it.
    const std::string rootsFile = writable + "/roots.db";
    // Written by the test process rather than by nobody, so nobody may create files beside it but
    // cannot write the file itself.
    fillRealHistory(rootsFile, 2);
    const std::string rootsBytes = test::readBytes(rootsFile);

    // new.db checks that no file is created in a folder without write permission.
    for (const auto& path : {readOnly + "/new.db", sound, writableFile, rootsFile}) {
        SCOPED_TRACE(path);
        const auto result = tryOpen(path);
        EXPECT_EQ(result.exitCode, 0) << "expected a HistoryError";
        EXPECT_NE(result.text.find(path), std::string::npos) << result.text;
    }
    EXPECT_FALSE(test::exists(readOnly + "/new.db"));
    EXPECT_EQ(test::readBytes(sound), soundBytes);
    EXPECT_EQ(test::readBytes(writableFile), writableBytes);
    EXPECT_EQ(test::readBytes(rootsFile), rootsBytes);
    EXPECT_EQ(damagedFilesIn(readOnly), 0) << "an unwritable file is not a damaged one";
    EXPECT_EQ(damagedFilesIn(writable), 0);
}
#endif // _WIN32

TEST(HistoryOpen, AFileOfANewerClientIsRefusedAndLeftAlone) {
    test::TempFolder folder;
    const std::string path = folder.file("upload_history.db");
    fillRealHistory(path, 3);
    // Sets a schema version above any the client knows, through the test's own connection.
    test::execute(path, "PRAGMA user_version = 99");
    const std::string bytes = test::readBytes(path);
    try {
        HistoryStore store(path);
        ADD_FAILURE() << "opened";
    } catch (const HistoryError& error) {
        // The error text is checked for the phrase as a substring.
        EXPECT_NE(std::string(error.what()).find("较新版本"), std::string::npos) << error.what();
    }
    // The refused file must be neither rewritten nor moved aside.
    EXPECT_EQ(test::readBytes(path), bytes);
    EXPECT_EQ(damagedFilesIn(folder.path()), 0);
}

} // namespace
} // namespace kv::history
