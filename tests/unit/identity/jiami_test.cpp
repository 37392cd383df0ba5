/*
 * Checks jiami one step at a time and as a whole: base64 encoding, then mapping, swapping,
 * rearranging and inserting digest characters. ScriptedRandom fixes the digits drawn for capitals,
 * so the expected outputs can be written out. The test decoder unJiami, given the count of base64
 * padding signs, must undo the full chain.
 */
#include "client/identity/base64.h"
#include "client/identity/jiami.h"
#include "common/text/md5_key.h"
#include "tests/unit/identity/scripted_random.h"
#include "tests/support/token_decoder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using kv::test::ScriptedRandom;

TEST(Jiami, WorkedExampleStepByStep) {
    ScriptedRandom zeros({0});
    kv::ScopedRandomSource scope(zeros);
    const std::string b = kv::base64Encode("aaaa");
    EXPECT_EQ(b, "YWFhYQ==");
    const std::string m = kv::jiamiMap(b);
    // Under zeros each capital becomes its lower case plus "0", while the lower-case h and both
    // "=" stay as they are.
    EXPECT_EQ(m, "y0w0f0hy0q0==");
    const std::string s = kv::jiamiSwap(m);
    // The h, two places before a digit 0, trades places with the y after it.
    EXPECT_EQ(s, "y0w0f0yh0q0==");
    const std::string a = kv::jiamiRearrange(s);
    EXPECT_EQ(a, "y0w0fh0yh0q0;.");
    EXPECT_EQ(kv::md5HexLower(a), "5103ac258b76f4775c7fea2d0b057e8f");
    // Four characters are added to the rearranged text: two inside it and two at its end.
    EXPECT_EQ(kv::jiamiInsertDigest(a), "y0w0fh0yh075q0;.c2");
    EXPECT_EQ(kv::jiami("aaaa"), "y0w0fh0yh075q0;.c2");
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kv::base64Encode(in), out) << in;
}

TEST(Jiami, MapsEveryClassOfCharacter) {
    ScriptedRandom sevens({7});
    kv::ScopedRandomSource scope(sevens);
    // Digits move down 16 ('0' to ' ', '9' to ')'), and a to f move down 6 ('a' to '['). g to z
    // and the base64 signs pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"0", " "}, {"9", ")"}, {"A", "a7"}, {"Z", "z7"}, {"a", "["}, {"f", "`"},
        {"g", "g"}, {"z", "z"}, {"+", "+"}, {"/", "/"}, {"=", "="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kv::jiamiMap(in), out) << in;
}

TEST(Jiami, DrawsOneDigitPerCapitalInOrder) {
    ScriptedRandom counting({3, 1, 4, 1, 5});
    kv::ScopedRandomSource scope(counting);
    // Only the capitals A, C, E, G and H draw, taking 3, 1, 4, 1 and 5 in order. The lower-case b,
    // d and f map to \, ^ and `.
    EXPECT_EQ(kv::jiamiMap("AbCdEfGH"), "a3\\c1^e4`g1h5");
}

TEST(Jiami, SwapStep) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab1cdef", "ba1cdef"},   // a letter two before a digit moves one on
        {"abc1ef", "acb1ef"},     // the digit at L-2 is still a neighbour
        {"abc1e", "abc1e"},       // ... but not at L-1: the last two never move
        {"ab1dc2xy", "ba1cd2xy"}, // goes on after a swapped triple
        {"1a2b3cdef", "1a2b3cdef"}, // a digit is written as it is; b at 4 sees "c"
        {"a1b2cdefgh", "a1b2cdefgh"},
        {"x", "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kv::jiamiSwap(in), out) << in;
}

TEST(Jiami, Rearrangement) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefghi=", "abcdeefghi."},   // one "=": parity of "b" (even) only
        {"bcdefghij=", "bcdeffghij/"},   // "c" odd
        {"ba345678==", "ba3455678:/"},   // "==": "b" even, "a" odd
        {"ab345678==", "ab3455678;."},
        {"abcdefgh", "abcdecfgh"},       // no "=": nothing dropped, nothing added
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(kv::jiamiRearrange(in), out) << in;
}

TEST(Jiami, TheTestDecoderUndoesEveryStep) {
    std::mt19937 engine(12345);
    // No scripted source is installed here, so the decoder must cope with whatever digits are
    // drawn.
    for (std::size_t length = 4; length <= 130; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>(1 + engine() % 255);
        // This is the base64 padding count. A length of 4 leaves 1 over a multiple of 3, giving (3
        // - 1) % 3 = 2 signs; a multiple of 3 gives 0.
        const int pads = static_cast<int>((3 - length % 3) % 3);
        const std::string scrambled = kv::jiami(text);
        ASSERT_EQ(kv::test::unJiami(scrambled, pads), text) << length;
    }
}

} // namespace
