/*
 * Reads and writes signify Ed25519 secret-key files and formats public-key and signature files,
 * using nettle for SHA-512 and Ed25519. makeSecretKey derives the public half from a seed.
 * parseSecretKey decodes the base64 payload and checks size, tag, zero rounds, check sum and
 * public half. formatSecretKey writes the same layout back, so its output passes parseSecretKey.
 * fileOf gives every file one comment line and one base64 line.
 */
#include "updater/signing/signify_secret.h"

#include <cstring>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>

namespace kv::updater {

namespace {

// 104 bytes: tag at 0–3, rounds at 4–7, salt at 8–23, check sum at 24–31, key number at 32–39,
// seed at 40–71, public key at 72–103.
constexpr std::size_t kSecretFileSize = 2 + 2 + 4 + 16 + 8 + 8 + 64;

// The first 8 bytes of SHA-512 over the seed followed by the public key, the 64-byte secret half.
std::array<std::uint8_t, 8> checkSum(const SignifySecretKey& key) {
    std::uint8_t whole[64];
    std::memcpy(whole, key.seed.data(), 32);
    std::memcpy(whole + 32, key.publicKey.data(), 32);
    sha512_ctx ctx;
    sha512_init(&ctx);
    sha512_update(&ctx, sizeof whole, whole);
    std::uint8_t digest[SHA512_DIGEST_SIZE];
    sha512_digest(&ctx, sizeof digest, digest);
    std::array<std::uint8_t, 8> sum{};
    std::memcpy(sum.data(), digest, sum.size());
    return sum;
}

void append(std::string& to, const std::uint8_t* data, std::size_t size) {
    to.append(reinterpret_cast<const char*>(data), size);
}

std::string fileOf(const std::string& comment, const std::string& bytes) {
    return "untrusted comment: " + comment + "\n" + encodeBase64(bytes) + "\n";
}

} // namespace

SignifySecretKey makeSecretKey(const std::array<std::uint8_t, 32>& seed, const KeyNumber& keyNumber) {
    SignifySecretKey key;
    key.seed = seed;
    key.keyNumber = keyNumber;
    // The public half follows from the seed alone, so the same seed always yields the same pair.
    ed25519_sha512_public_key(key.publicKey.data(), key.seed.data());
    return key;
}

std::optional<SignifySecretKey> parseSecretKey(std::string_view fileText, std::string* why) {
    auto refuse = [&](const char* text) -> std::optional<SignifySecretKey> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const std::optional<std::string> payload = signifyPayload(fileText, why);
    if (!payload)
        return std::nullopt;
    const std::optional<std::string> bytes = decodeBase64(*payload);
    if (!bytes || bytes->size() != kSecretFileSize || bytes->compare(0, 4, "EdBK") != 0)
        return refuse("not a signify Ed25519 secret key");
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // The rounds field is read big-endian from bytes 4–7.
    const std::uint32_t rounds = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 |
                                 std::uint32_t(b[6]) << 8 | b[7];
    // Any nonzero round count is refused.
    if (rounds != 0)
        return refuse("the key is protected by a passphrase; make release keys without one "
                      "(signify -G -n, or scripts/release keygen) and keep the file safe");
    SignifySecretKey key;
    std::memcpy(key.keyNumber.data(), b + 32, 8);
    std::memcpy(key.seed.data(), b + 40, 32);
    std::memcpy(key.publicKey.data(), b + 72, 32);
    // Compared with the stored check sum at offset 24, which catches a damaged seed or public
    // half.
    if (std::memcmp(checkSum(key).data(), b + 24, 8) != 0)
        return refuse("the key's check sum does not match: the file is damaged");
    // A public half that the seed does not derive is refused, even when the check sum fits.
    if (makeSecretKey(key.seed, key.keyNumber).publicKey != key.publicKey)
        return refuse("the key's public half does not belong to it: the file is damaged");
    return key;
}

std::string formatSecretKey(const SignifySecretKey& key, const std::string& name) {
    std::string bytes = "EdBK";
    // Zero rounds and a zero salt are what parseSecretKey expects.
    bytes.append(4, '\0'); // no derivation rounds: no passphrase
    bytes.append(16, '\0'); // the salt, unused without rounds
    const std::array<std::uint8_t, 8> sum = checkSum(key);
    append(bytes, sum.data(), sum.size());
    append(bytes, key.keyNumber.data(), 8);
    append(bytes, key.seed.data(), 32);
    append(bytes, key.publicKey.data(), 32);
    return fileOf(name + " secret key", bytes);
}

std::string formatPublicKey(const SignifyPublicKey& key, const std::string& name) {
    // 42 bytes: "Ed", the 8-byte key number, the 32-byte key.
    std::string bytes = "Ed";
    append(bytes, key.keyNumber.data(), 8);
    append(bytes, key.key.data(), 32);
    return fileOf(name + " public key", bytes);
}

std::string formatSignature(const SignifySignature& signature, const std::string& keyName) {
    // 74 bytes: "Ed", the 8-byte key number, the 64-byte signature.
    std::string bytes = "Ed";
    append(bytes, signature.keyNumber.data(), 8);
    append(bytes, signature.signature.data(), 64);
    return fileOf("verify with " + keyName + ".pub", bytes);
}

SignifyPublicKey publicKeyOf(const SignifySecretKey& key) {
    return {key.keyNumber, key.publicKey};
}

SignifySignature signMessage(const SignifySecretKey& key, std::string_view message) {
    SignifySignature signature;
    signature.keyNumber = key.keyNumber;
    // The signature carries the key number, so a verifier can match it to its public key.
    ed25519_sha512_sign(key.publicKey.data(), key.seed.data(), message.size(),
                        reinterpret_cast<const std::uint8_t*>(message.data()),
                        signature.signature.data());
    return signature;
}

} // namespace kv::updater
