/*
 * Checks the client token end to end: the local time text, the adapter address text, the hex token
 * whose decoded form holds ten random letters and an inner text, and the header line. Fixed
 * sources pin the address and the clock, so only the random draws vary. ScriptedRandom, installed
 * through ScopedRandomSource for the life of the scope, pins those draws too. Each token is
 * unpacked by decodeClientToken and checked by checkedInner, which asserts the hex shape and the
 * layout of the inner text.
 */
#include "client/identity/client_token.h"
#include "client/identity/mac_address.h"
#include "client/identity/random_source.h"
#include "client/identity/time_text.h"
#include "tests/unit/identity/scripted_random.h"
#include "tests/support/token_decoder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::system_clock;

Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide whether summer time applies, so the time point reads back through
    // timeText as the same wall-clock text.
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

kv::ClientTokenSources fixedSources(std::string address, Clock::time_point when) {
    // The address and the time are captured by value, so the returned callables stay valid after
    // the arguments are gone.
    return {[address] { return address; }, [when] { return when; }};
}

// '{' follows 'z' in ASCII, so the range holds 27 characters, the count the coverage test expects
// to see.
bool isTokenLetter(char c) { return c >= 'a' && c <= '{'; }

// Checks the whole format that a token carries and returns its inner text.
std::string checkedInner(const std::string& token, const std::string& address, const std::string& time) {
    // Whole 8-byte cipher blocks, written as two hex digits per byte, make the length a multiple
    // of 16.
    EXPECT_EQ(token.size() % 16, 0u);
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const kv::test::DecodedToken decoded = kv::test::decodeClientToken(token);
    EXPECT_EQ(decoded.letters.size(), 10u);
    for (const char c : decoded.letters)
        EXPECT_TRUE(isTokenLetter(c)) << decoded.letters;
    // Example: letters starting "qd", address 0A1B2C3D4E5F and the fixed time give
    // "qdzx,0A1B2C3D4E5F,2024-05-06 07:08:09".
    EXPECT_EQ(decoded.inner, decoded.letters.substr(0, 2) + "zx," + address + "," + time);
    return decoded.inner;
}

TEST(TimeText, LocalDateAndTime) {
    const std::pair<Clock::time_point, std::string> cases[] = {
        {localTime(2024, 5, 6, 7, 8, 9), "2024-05-06 07:08:09"},
        {localTime(2023, 12, 31, 23, 59, 59), "2023-12-31 23:59:59"},
        {localTime(2000, 1, 1, 0, 0, 0), "2000-01-01 00:00:00"},
    };
    for (const auto& [when, text] : cases)
        EXPECT_EQ(kv::timeText(when), text);
}

TEST(MacAddress, TextOfTheAdapterAddress) {
    EXPECT_EQ(kv::hardwareAddressText(kv::HardwareAddress{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}), "0A1B2C3D4E5F");
    EXPECT_EQ(kv::hardwareAddressText(kv::HardwareAddress{0, 0, 0, 0, 0, 0xff}), "0000000000FF");
    EXPECT_EQ(kv::hardwareAddressText(std::nullopt), "mac not found");
    EXPECT_TRUE(std::regex_match(kv::getMacAddress(), std::regex("[0-9A-F]{12}|mac not found")))
        << kv::getMacAddress();
}

TEST(ClientToken, CarriesAddressAndTime) {
    const auto when = localTime(2024, 5, 6, 7, 8, 9);
    struct Case {
        std::string address;
        std::size_t innerLength;
    };
    // The inner length is 2 letters + "zx," + address + "," + a 19-character time. That is
    // 2+3+12+1+19 = 37, and 38 for the 13-character "mac not found".
    const Case cases[] = {{"0A1B2C3D4E5F", 37}, {kv::hardwareAddressText(std::nullopt), 38}};
    for (const auto& c : cases) {
        for (int i = 0; i < 20; ++i) {
            const std::string token = kv::buildClientToken(fixedSources(c.address, when));
            const std::string inner = checkedInner(token, c.address, "2024-05-06 07:08:09");
            EXPECT_EQ(inner.size(), c.innerLength);
        }
    }
}

TEST(ClientToken, PlainBuildReadsTheMachine) {
    const std::string address = kv::getMacAddress();
    const auto before = Clock::now();
    const std::string token = kv::buildClientToken();
    const auto decoded = kv::test::decodeClientToken(token);
    // The time is the last 19 characters of the inner text, the length of "YYYY-MM-DD HH:MM:SS".
    const std::string time = decoded.inner.substr(decoded.inner.size() - 19);
    // The clock may cross a second boundary between reading before and building the token, so the
    // next second is accepted too.
    EXPECT_TRUE(time == kv::timeText(before) || time == kv::timeText(before + std::chrono::seconds(1))) << time;
    checkedInner(token, address, time);
}

TEST(ClientToken, TheBraceIsOneOfTheLetters) {
    // 26 draws "{"; the digits of jiami come after the ten letters.
    kv::test::ScriptedRandom braces({26, 26, 0, 1, 2, 3, 4, 5, 6, 25, 0});
    kv::ScopedRandomSource scope(braces);
    const std::string token = kv::buildClientToken(fixedSources("mac not found", localTime(2024, 5, 6, 7, 8, 9)));
    const auto decoded = kv::test::decodeClientToken(token);
    // Only the first two letters, here "{{", are copied to the front of the inner text.
    EXPECT_EQ(decoded.letters, "{{abcdefgz");
    EXPECT_EQ(decoded.inner, "{{zx,mac not found,2024-05-06 07:08:09");
}

TEST(ClientToken, RandomLettersCoverAllTwentySevenCharacters) {
    std::set<char> seen;
    for (int i = 0; i < 5000; ++i) {
        // With 5000 draws over 27 letters, a letter that never appears points at a narrowed range.
        const char c = kv::randomLetter();
        ASSERT_TRUE(isTokenLetter(c)) << int(c);
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 27u);
}

TEST(ClientToken, TokensOfTheSameSecondDiffer) {
    // The address and the time are fixed, so only the random draws can tell the 100 tokens apart.
    const auto sources = fixedSources("0A1B2C3D4E5F", localTime(2024, 5, 6, 7, 8, 9));
    std::set<std::string> tokens;
    for (int i = 0; i < 100; ++i)
        tokens.insert(kv::buildClientToken(sources));
    EXPECT_EQ(tokens.size(), 100u);
}

TEST(ClientToken, HeaderLineHasNoBlankAfterTheColon) {
    EXPECT_EQ(kv::clientTokenHeaderLine("0123ABCD"), "kelvara:0123ABCD");
}

// Threads draw at once; one of them runs on a scripted source that the others
// must not see.
TEST(ClientToken, BuiltFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 6;
    constexpr int kTokens = 150;
    const auto when = localTime(2024, 5, 6, 7, 8, 9);
    std::vector<std::vector<std::string>> tokens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread owns its scripted source, but only thread 0 installs it; the others are
            // expected to keep their ordinary draws.
            kv::test::ScriptedRandom zeros({0});
            std::optional<kv::ScopedRandomSource> scope;
            if (t == 0)
                scope.emplace(zeros);
            for (int i = 0; i < kTokens; ++i)
                tokens[t].push_back(kv::buildClientToken(fixedSources("0A1B2C3D4E5F", when)));
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> distinct;
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& token : tokens[t]) {
            const auto decoded = kv::test::decodeClientToken(token);
            // Draws of zero give "a" for every one of the ten letters.
            if (t == 0)
                EXPECT_EQ(decoded.letters, "aaaaaaaaaa");
            else
                distinct.insert(token);
            checkedInner(token, "0A1B2C3D4E5F", "2024-05-06 07:08:09");
        }
    }
    // The scripted thread builds the same token each time; the others never repeat.
    EXPECT_EQ(std::set<std::string>(tokens[0].begin(), tokens[0].end()).size(), 1u);
    // Five unscripted threads times 150 tokens must give 750 distinct tokens, so no two of those
    // threads drew the same letters.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>((kThreads - 1) * kTokens));
}

} // namespace
