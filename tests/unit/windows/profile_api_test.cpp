// The settings module against the system's own profile functions
// (GetPrivateProfileStringA, WritePrivateProfileStringA): the same operations
// on the same files must read the same. Hand-edited files from a table, then
// random operation sequences, each side on a file of its own. Runs under the
// active code page (936 and 65001 in the test command).
#include "client/settings/settings_file.h"
#include "common/text/ansi.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <windows.h>

namespace {

using kv::test::readBytes;
using kv::test::writeBytes;

std::string shown(const std::string& bytes) {
    std::ostringstream out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out << c;
        else
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
    return out.str();
}

// The system's side: the profile functions on a file given by its full path
// (a bare name would be looked for in the Windows folder).
struct SystemProfile {
    std::string path;

    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback) const {
        std::string buffer(4096, '\0');
        const DWORD n =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), path.c_str());
        return buffer.substr(0, n);
    }
    std::vector<std::string> keys(const std::string& section) const {
        std::string buffer(kv::settings::kKeyListBufferSize, '\0');
        const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), path.c_str());
        std::vector<std::string> keys;
        for (std::size_t at = 0; at < n;) {
            const std::size_t end = buffer.find('\0', at);
            keys.push_back(buffer.substr(at, end - at));
            at = end + 1;
        }
        return keys;
    }
    void write(const std::string& section, const std::string& key, const std::string& value) const {
        ASSERT_TRUE(
            WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()));
    }
    void remove(const std::string& section, const std::string& key) const {
        WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, path.c_str());
    }
};

class ProfileApi : public ::testing::Test {
protected:
    void SetUp() override {
        char base[MAX_PATH + 1];
        GetTempPathA(sizeof base, base);
        folder_ = std::string(base) + "kv-profile-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        system_.path = folder_ + "\\system.ini";
        ours_ = folder_ + "\\ours.ini";
    }
    void TearDown() override {
        // The system may keep the file in its cache; flush before removing it.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, system_.path.c_str());
        DeleteFileA(system_.path.c_str());
        DeleteFileA(ours_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    // Both sides start from the same bytes.
    void start(const std::string& bytes) {
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, system_.path.c_str());
        writeBytes(system_.path, bytes);
        writeBytes(ours_, bytes);
    }

    void expectSameRead(const std::string& section, const std::string& key,
                        const std::string& story) {
        EXPECT_EQ(kv::settings::readValue(ours_, section, key, "<none>"),
                  system_.read(section, key, "<none>"))
            << story << "\n read [" << shown(section) << "] " << shown(key) << "\n ours \""
            << shown(readBytes(ours_)) << "\"\n system's \"" << shown(readBytes(system_.path))
            << "\"";
    }

    void expectSameListing(const std::string& section, const std::string& story) {
        EXPECT_EQ(kv::settings::listKeys(ours_, section), system_.keys(section))
            << story << "\n list [" << shown(section) << "]\n ours \"" << shown(readBytes(ours_))
            << "\"";
    }

    std::string folder_;
    SystemProfile system_;
    std::string ours_;
};

struct HandEdited {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> reads; // section, key
};

TEST_F(ProfileApi, HandEditedFilesReadTheSame) {
    const HandEdited files[] = {
        {"the client's own file",
         "[server]\r\nhost=http://hr.example\r\n[JOB_URLS]\r\nsite=1_http://a\r\n"
         "[UPDLOAD_RESUMES]\r\n0CC175B9C0F1B6A831C399E269772661=C:\\cv.doc\r\n",
         {{"server", "host"},
          {"JOB_URLS", "site"},
          {"JOB_URLS", "SITE"},
          {"job_urls", "site"},
          {"UPDLOAD_RESUMES", "0CC175B9C0F1B6A831C399E269772661"},
          {"server", "port"},
          {"missing", "host"}}},
        {"blanks around names and values",
         "  [ server ]  \r\n   host   =   http://x   \r\n\tkey\t=\tvalue\t\r\n",
         {{"server", "host"}, {"server", "key"}}},
        {"quoted values",
         "[s]\r\na=\"quoted\"\r\nb='single'\r\nc=\"open\r\nd=\"\"\r\ne= \"blank inside \" \r\n",
         {{"s", "a"}, {"s", "b"}, {"s", "c"}, {"s", "d"}, {"s", "e"}}},
        {"first of two sections and two keys wins",
         "[s]\r\nk=first\r\n[S]\r\nk=second\r\nj=only in the second\r\n[s]\r\nk=third\r\n",
         {{"s", "k"}, {"S", "j"}, {"s", "j"}}},
        // Lines that start with ";" are comments to the client and entries to
        // Wine's profile functions, and an entry with an empty name is none
        // to the client: such lines stay out of this table.
        {"comments, empty lines, equals signs in values",
         "; comment\r\n\r\n[s]\r\nk=a=b=c\r\nempty=\r\n",
         {{"s", "k"}, {"s", "empty"}}},
        {"LF and lone CR line ends", "[s]\na=1\rb=2\r\nc=3", {{"s", "a"}, {"s", "b"}, {"s", "c"}}},
        // (Wine's functions also read the entry before any section as one of
        // the section ""; the client has no such section.)
        {"entries before any section", "k=orphan\r\n[s]\r\nk=v\r\n", {{"s", "k"}}},
        {"a section header with text after it",
         "[s] trailing\r\nk=v\r\n[t\r\nk=w\r\n",
         {{"s", "k"}, {"t", "k"}}},
        {"code page text",
         kv::wideToAnsi(u"[人才网]\r\n名称=猎头\r\n"),
         {{kv::wideToAnsi(u"人才网"), kv::wideToAnsi(u"名称")}}},
    };
    for (const HandEdited& file : files) {
        start(file.bytes);
        for (const auto& [section, key] : file.reads)
            expectSameRead(section, key, file.what);
        for (const auto& [section, key] : file.reads)
            expectSameListing(section, file.what);
    }
}

// Names that differ in case, in blanks, and (in a double-byte code page) in
// characters; values with blanks and quotes.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string name() {
        static const std::u16string names[] = {
            u"server", u"SERVER", u"Server", u"host",   u"HOST", u"JOB_URLS", u"job_urls",
            u"a",      u"A",      u"b",      u"人才网", u"猎头", u"x y"};
        return kv::wideToAnsi(names[number(std::size(names))]);
    }
    std::string value() {
        static const std::u16string values[] = {
            u"http://a",        u"",          u" padded ", u"\"quoted\"",
            u"1_http://x/?a=b", u"简历.docx", u"'single'"};
        return kv::wideToAnsi(values[number(std::size(values))]);
    }
    std::string file() {
        static const char* starts[] = {"", "[server]\r\nhost=http://old\r\n",
                                       "; hand made\r\n[a]\r\nb=1\r\n\r\n[A]\r\nb=2\r\n",
                                       "[JOB_URLS]\nsite=1_x\nSITE=0_y\n"};
        return starts[number(std::size(starts))];
    }
    std::size_t number(std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(random_);
    }

private:
    std::mt19937 random_;
};

TEST_F(ProfileApi, RandomSequencesReadTheSame) {
    Generator random(GetACP() == 936 ? 936u : 65001u);
    for (int run = 0; run < 40 && !HasFailure(); ++run) {
        const std::string initial = random.file();
        start(initial);
        std::ostringstream story;
        story << "sequence " << run << ", file \"" << shown(initial) << "\"";
        for (int step = 0; step < 10 && !HasFailure(); ++step) {
            const std::string section = random.name(), key = random.name();
            if (random.number(3) == 0) {
                story << "\n delete [" << shown(section) << "] " << shown(key);
                kv::settings::deleteKey(ours_, section, key);
                system_.remove(section, key);
            } else {
                const std::string value = random.value();
                story << "\n write [" << shown(section) << "] " << shown(key) << "="
                      << shown(value);
                kv::settings::writeValue(ours_, section, key, value);
                system_.write(section, key, value);
            }
            expectSameListing(section, story.str());
            for (const std::string& listed : kv::settings::listKeys(ours_, section))
                expectSameRead(section, listed, story.str());
            expectSameRead(section, key, story.str());
        }
    }
}

} // namespace
