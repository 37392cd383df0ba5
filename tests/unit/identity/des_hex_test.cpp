#include "client/identity/client_token.h"
#include "client/identity/des_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The cipher block of a block holding only padding under the key.
std::string paddingBlock(const std::string& key) { return kv::desEncryptHex(std::string(8, '\x08'), key).substr(0, 16); }

// Published known answers (FIPS 81 ECB example, NIST SP 800-17 tables); only
// plain texts that do not end with a zero byte, which desEncryptHex refuses.
TEST(DesEncryptHex, KnownAnswersOfSingleBlocks) {
    struct Case {
        const char* key;
        std::string plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", "Now is t", "3FA40E8A984D4815"},
        {"133457799BBCDFF1", fromHex("0123456789ABCDEF"), "85E813540F0AB405"},
        {"0101010101010101", fromHex("0000000000000001"), "166B40B44ABA4BD6"},
        {"0101010101010101", fromHex("0000000000000002"), "06E7EA22CE92708F"},
        {"7CA110454A1A6E57", fromHex("01A1D6D039776742"), "690F5B0D9A26939B"},
        {"0131D9619DC1376E", fromHex("5CD54CA83DEF57DA"), "7A389D10354BD271"},
    };
    for (const auto& c : cases) {
        const std::string key = fromHex(c.key);
        const std::string hex = kv::desEncryptHex(c.plain, key);
        // 8 bytes make two blocks, the second holding only padding.
        ASSERT_EQ(hex.size(), 32u) << c.key;
        EXPECT_EQ(hex.substr(0, 16), c.cipher) << c.key;
        EXPECT_EQ(hex.substr(16), paddingBlock(key)) << c.key;
    }
}

TEST(DesEncryptHex, BlocksAreEncipheredOnTheirOwn) {
    // FIPS 81, ECB mode: "Now is the time for all ".
    const std::string hex = kv::desEncryptHex("Now is the time for all ", fromHex("0123456789ABCDEF"));
    EXPECT_EQ(hex.substr(0, 48), "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53");
    EXPECT_EQ(hex.size(), 64u);
}

TEST(DesEncryptHex, PadsWithPkcs5) {
    const std::string key = "k3y";
    for (std::size_t length = 0; length <= 17; ++length) {
        const std::string text(length, 'x');
        const std::size_t pad = 8 - length % 8;
        const std::string hex = kv::desEncryptHex(text, key);
        EXPECT_EQ(hex.size(), 2 * (length + pad)) << length;
        // Enciphering the padded text by hand gives the same blocks first.
        const std::string padded = text + std::string(pad, static_cast<char>(pad));
        EXPECT_EQ(kv::desEncryptHex(padded, key).substr(0, hex.size()), hex) << length;
    }
    // A whole block of padding enciphers to the same block twice.
    const std::string twice = kv::desEncryptHex(std::string(8, '\x08'), key);
    EXPECT_EQ(twice.substr(0, 16), twice.substr(16));
}

TEST(DesEncryptHex, KeyTextIsCutOrZeroExtendedToEightBytes) {
    const std::string text = "qdzx,0A1B2C3D4E5F,2024-05-06 07:08:09";
    EXPECT_EQ(kv::desEncryptHex(text, "ab"), kv::desEncryptHex(text, std::string("ab\0\0\0\0\0\0", 8)));
    EXPECT_EQ(kv::desEncryptHex(text, "12345678tail"), kv::desEncryptHex(text, "12345678"));
    EXPECT_NE(kv::desEncryptHex(text, "12345678"), kv::desEncryptHex(text, "1234567Ax"));
    // An empty key text is the all-zero key: weak, parity bits wrong, and still
    // standard DES (same as the published answer for 01..01).
    EXPECT_EQ(kv::desEncryptHex(fromHex("0000000000000001"), "").substr(0, 16), "166B40B44ABA4BD6");
}

TEST(DesEncryptHex, ParityBitsOfTheTokenKeyAreIgnored) {
    const std::string text = "some inner text";
    const std::string expected = kv::desEncryptHex(text, kv::kClientTokenKey);
    for (std::size_t i = 0; i < kv::kClientTokenKey.size(); ++i) {
        std::string key(kv::kClientTokenKey);
        key[i] = static_cast<char>(key[i] ^ 0x01);
        EXPECT_EQ(kv::desEncryptHex(text, key), expected) << i;
        key[i] = static_cast<char>(key[i] ^ 0x03); // a key bit too: must differ
        EXPECT_NE(kv::desEncryptHex(text, key), expected) << i;
    }
}

TEST(DesEncryptHex, RefusesATextEndingWithAZeroByte) {
    const std::string text("abc\0", 4);
    try {
        kv::desEncryptHex(text, kv::kClientTokenKey);
        FAIL() << "no error";
    } catch (const kv::DesNullCharError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
    EXPECT_THROW(kv::desEncryptHex(std::string(1, '\0'), "k"), std::runtime_error);
    // A zero byte elsewhere, and the empty text, are fine.
    EXPECT_EQ(kv::desEncryptHex(std::string("\0abc", 4), "k").size(), 16u);
    EXPECT_EQ(kv::desEncryptHex("", "k").size(), 16u);
}

TEST(DesEncryptHex, WritesUpperCaseDigits) {
    const std::string hex = kv::desEncryptHex("The quick brown fox", kv::kClientTokenKey);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(kv::hexUpper(std::string("\x00\x0f\xa5\xff", 4)), "000FA5FF");
}

} // namespace
