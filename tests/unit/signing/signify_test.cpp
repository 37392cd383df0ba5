// Keys and signatures in signify's files: the stock tool's own files are read
// and checked, and what this code signs the stock tool accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_keys.h"
#include "updater/core/signify.h"
#include "updater/signing/signify_secret.h"

using namespace kv::updater;
namespace keys = kv::test::keys;

namespace {

// Each text is expected to parse as a public key; the result keeps the order given, which the
// key-choice checks below vary.
std::vector<SignifyPublicKey> publicKeys(std::initializer_list<std::string_view> files) {
    std::vector<SignifyPublicKey> out;
    for (const std::string_view f : files)
        out.push_back(*parsePublicKey(f));
    return out;
}

// A parse failure is recorded as a test failure with the parser's reason; the default-constructed
// key returned lets the test go on.
SignifySecretKey secretKey(std::string_view file) {
    std::string why;
    const auto key = parseSecretKey(file, &why);
    EXPECT_TRUE(key) << why;
    return key.value_or(SignifySecretKey{});
}

} // namespace

TEST(Signify, StockSignatureVerifiesWithItsKeyOnly) {
    const auto demo = publicKeys({keys::demo_pub});
    EXPECT_EQ(checkSignature(keys::fixture_txt, keys::fixture_txt_sig, demo), SignatureCheck::Valid);
    // Both keys known: the key number picks the right one.
    EXPECT_EQ(checkSignature(keys::fixture_txt, keys::fixture_txt_sig,
                             publicKeys({keys::backup_pub, keys::demo_pub})),
              SignatureCheck::Valid);
    // With only the backup key, the signature's key number matches no key, which is reported as
    // UnknownKey rather than Invalid; an empty list gives the same.
    EXPECT_EQ(checkSignature(keys::fixture_txt, keys::fixture_txt_sig, publicKeys({keys::backup_pub})),
              SignatureCheck::UnknownKey);
    EXPECT_EQ(checkSignature(keys::fixture_txt, keys::fixture_txt_sig, {}), SignatureCheck::UnknownKey);

    std::string changed(keys::fixture_txt);
    // Flipping the low bit of one byte keeps the key number matching, so the check reaches the
    // Ed25519 step and fails there.
    changed[3] ^= 1;
    EXPECT_EQ(checkSignature(changed, keys::fixture_txt_sig, demo), SignatureCheck::Invalid);
    EXPECT_EQ(checkSignature(std::string(keys::fixture_txt) + " ", keys::fixture_txt_sig, demo),
              SignatureCheck::Invalid);
}

// A key number copied onto another key's signature does not make it valid.
TEST(Signify, ForeignSignatureUnderAKnownKeyNumberIsInvalid) {
    SignifySignature forged = signMessage(secretKey(keys::foreign_sec), keys::fixture_txt);
    // The key number now points the lookup at the demo key, whose public key cannot verify bytes
    // made with the foreign secret.
    forged.keyNumber = parsePublicKey(keys::demo_pub)->keyNumber;
    EXPECT_EQ(checkSignature(keys::fixture_txt, formatSignature(forged, "demo"),
                             publicKeys({keys::demo_pub})),
              SignatureCheck::Invalid);
}

TEST(Signify, StockSecretKeyReadAndItsSignaturesMatchTheStockTool) {
    const SignifySecretKey demo = secretKey(keys::demo_sec);
    const SignifyPublicKey expected = *parsePublicKey(keys::demo_pub);
    EXPECT_EQ(publicKeyOf(demo).keyNumber, expected.keyNumber);
    EXPECT_EQ(publicKeyOf(demo).key, expected.key);
    // Ed25519 is deterministic: the same bytes as the stock tool's signature.
    EXPECT_EQ(formatSignature(signMessage(demo, keys::fixture_txt), "demo"), keys::fixture_txt_sig);
    // Written again, the key reads back the same.
    const SignifySecretKey again = secretKey(formatSecretKey(demo, "demo"));
    // Seed and key number are compared after a format-and-parse round trip.
    EXPECT_EQ(again.seed, demo.seed);
    EXPECT_EQ(again.keyNumber, demo.keyNumber);
}

#ifndef _WIN32
// Keys made here and signatures made with them, checked by the stock tool.
TEST(Signify, StockToolAcceptsKeysAndSignaturesMadeHere) {
    // A fixed seed (bytes 1, 8, 15, … from i * 7 + 1) and key number 0x42 make the key the same on
    // every run.
    std::array<std::uint8_t, 32> seed{};
    KeyNumber number{};
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    number[0] = 0x42;
    const SignifySecretKey key = makeSecretKey(seed, number);
    // mkdtemp rewrites the X's of this char array in place.
    char folder[] = "/tmp/kv-signify-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string base = folder;
    const std::string message = "<update product=\"kelvara\"/>\n";
    std::ofstream(base + "/key.pub") << formatPublicKey(publicKeyOf(key), "key");
    std::ofstream(base + "/key.sec") << formatSecretKey(key, "key");
    std::ofstream(base + "/doc") << message;
    std::ofstream(base + "/doc.sig") << formatSignature(signMessage(key, message), "key");
    // With -V and -m, signify reads the signature from the message path plus ".sig", which is why
    // it is written to doc.sig.
    const std::string verify = "signify-openbsd -V -q -p " + base + "/key.pub -m " + base + "/doc";
    // std::system returns nonzero when the tool fails or is not installed, hence the install hint.
    EXPECT_EQ(std::system(verify.c_str()), 0) << verify << " (apt-get install signify-openbsd)";
    // The stock tool signs with the secret key written here, and this code checks it.
    std::ofstream(base + "/other") << "another document\n";
    // Signing writes other.sig next to the message, which is read back below.
    const std::string sign = "signify-openbsd -S -s " + base + "/key.sec -m " + base + "/other";
    ASSERT_EQ(std::system(sign.c_str()), 0) << sign;
    std::ifstream in(base + "/other.sig");
    const std::string signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The double braces build a list holding the one public key.
    EXPECT_EQ(checkSignature("another document\n", signature, {{publicKeyOf(key)}}),
              SignatureCheck::Valid);
    std::system(("rm -rf " + base).c_str());
}
#endif

// Files that are not signify signatures; none of them may pass.
TEST(Signify, MalformedSignatureFilesRefused) {
    const std::string good(keys::fixture_txt_sig);
    // The payload is the second line without its newline: for "C\nP\n", size 4 and the first
    // newline at 1, substr(2, 4 - 1 - 2) gives "P".
    const std::string payload = good.substr(good.find('\n') + 1, good.size() - good.find('\n') - 2);
    // Raw signature bytes, reused to build wrong-length and wrong-algorithm variants.
    const std::string sigBytes = *decodeBase64(payload);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"payload only", payload + "\n"},
        {"other comment", "comment: x\n" + payload + "\n"},
        {"no second line", "untrusted comment: x\n"},
        {"third line", good + "x\n"},
        {"blank in base64", "untrusted comment: x\n" + payload.substr(0, 10) + " " + payload.substr(10) + "\n"},
        {"not base64", "untrusted comment: x\n" + std::string(payload.size(), '!') + "\n"},
        {"short", "untrusted comment: x\n" + encodeBase64(sigBytes.substr(0, 60)) + "\n"},
        {"long", "untrusted comment: x\n" + encodeBase64(sigBytes + "xyz") + "\n"},
        {"other algorithm", "untrusted comment: x\n" + encodeBase64("Xx" + sigBytes.substr(2)) + "\n"},
        {"comment too long", "untrusted comment: " + std::string(2000, 'c') + "\n" + payload + "\n"},
        {"a public key", std::string(keys::demo_pub)},
    };
    // Each case must come back Malformed, never Invalid or UnknownKey, so parsing rejects it
    // before any key is looked up.
    const auto demo = publicKeys({keys::demo_pub});
    for (const auto& c : cases)
        EXPECT_EQ(checkSignature(keys::fixture_txt, c.file, demo), SignatureCheck::Malformed) << c.name;
    // The last line's end is optional, as some editors drop it.
    EXPECT_EQ(checkSignature(keys::fixture_txt, good.substr(0, good.size() - 1), demo),
              SignatureCheck::Valid);
}

TEST(Signify, SecretKeysThatCannotSignRefused) {
    const std::string good(keys::demo_sec);
    // Same second-line extraction as for the signature file, here on the secret key.
    const std::string payload = good.substr(good.find('\n') + 1, good.size() - good.find('\n') - 2);
    std::string bytes = *decodeBase64(payload);
    // Wraps changed bytes back into a two-line file with a comment line and a final newline.
    auto withBytes = [](const std::string& b) { return "untrusted comment: k\n" + encodeBase64(b) + "\n"; };
    std::string rounds = bytes, sum = bytes, half = bytes;
    rounds[7] = 42;   // a passphrase-protected key
    sum[24] ^= 1;     // check sum damaged
    half[100] ^= 1;   // public half damaged
    std::string why;
    EXPECT_FALSE(parseSecretKey(withBytes(rounds), &why));
    EXPECT_NE(why.find("passphrase"), std::string::npos) << why;
    EXPECT_FALSE(parseSecretKey(withBytes(sum), &why));
    EXPECT_NE(why.find("check sum"), std::string::npos) << why;
    EXPECT_FALSE(parseSecretKey(withBytes(half), &why));
    // A public key file is refused as a secret key.
    EXPECT_FALSE(parseSecretKey(keys::demo_pub, &why));
    // The unchanged bytes still parse, so each refusal above comes from its one changed byte.
    EXPECT_TRUE(parseSecretKey(withBytes(bytes), &why)) << why;
}
