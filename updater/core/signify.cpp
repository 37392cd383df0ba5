/*
 * Reads signify public key and signature files and verifies detached Ed25519 signatures with
 * nettle. Both file kinds go through signifyPayload, which checks the two-line layout, and then
 * taggedPayload, which decodes the second line strictly and checks its length and two-byte
 * algorithm tag. The key number and data are then copied out at fixed offsets. checkSignature
 * picks the key by key number and passes the message bytes to ed25519_sha512_verify. Parse
 * failures report a short reason through an optional why pointer.
 */
#include "updater/core/signify.h"

#include <algorithm>
#include <cstring>
#include <nettle/base64.h>
#include <nettle/eddsa.h>

namespace kv::updater {

namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
// signify's own limit for the comment line.
constexpr std::size_t kMaxCommentLength = 1024;
constexpr std::string_view kAlgorithm = "Ed";

// why may be null for callers that only need success or failure.
void say(std::string* why, const char* text) {
    if (why)
        *why = text;
}

// The payload's bytes when it decodes to exactly size bytes with the
// algorithm's tag in front.
std::optional<std::string> taggedPayload(std::string_view fileText, std::size_t size,
                                         std::string* why) {
    const std::optional<std::string> payload = signifyPayload(fileText, why);
    if (!payload)
        return std::nullopt;
    std::optional<std::string> bytes = decodeBase64(*payload);
    if (!bytes) {
        say(why, "the second line is not base64");
        return std::nullopt;
    }
    if (bytes->size() != size) {
        say(why, "the key or signature has the wrong length");
        return std::nullopt;
    }
    // Only the first two bytes are compared; the length test above guarantees they exist.
    if (bytes->compare(0, kAlgorithm.size(), kAlgorithm) != 0) {
        say(why, "not an Ed25519 key or signature");
        return std::nullopt;
    }
    return bytes;
}

template <std::size_t N>
void copyBytes(std::array<std::uint8_t, N>& to, const std::string& from, std::size_t offset) {
    // No bounds check here: callers rely on taggedPayload's exact length, 10 + 32 = 42 for a key
    // and 10 + 64 = 74 for a signature.
    std::memcpy(to.data(), from.data() + offset, N);
}

} // namespace

std::optional<std::string> signifyPayload(std::string_view text, std::string* why) {
    const std::size_t firstEnd = text.find('\n');
    // The prefix test runs first; when it passes, the newline lies past the prefix, so the
    // subtraction cannot wrap.
    if (firstEnd == std::string_view::npos || text.substr(0, kCommentPrefix.size()) != kCommentPrefix ||
        firstEnd - kCommentPrefix.size() > kMaxCommentLength) {
        say(why, "the first line is not an \"untrusted comment:\" line");
        return std::nullopt;
    }
    std::string_view rest = text.substr(firstEnd + 1);
    const std::size_t secondEnd = rest.find('\n');
    // The second line may end the file with or without one final newline. Anything after that
    // newline is refused.
    if (secondEnd != std::string_view::npos) {
        // Only the line's own end may follow.
        if (secondEnd + 1 != rest.size()) {
            say(why, "more than two lines");
            return std::nullopt;
        }
        rest = rest.substr(0, secondEnd);
    }
    if (rest.empty()) {
        say(why, "the second line is missing");
        return std::nullopt;
    }
    return std::string(rest);
}

std::optional<SignifyPublicKey> parsePublicKey(std::string_view fileText, std::string* why) {
    // 42 bytes are two of tag, eight of key number and 32 of key. In base64 that is 56 characters
    // with no padding.
    const std::optional<std::string> bytes = taggedPayload(fileText, 2 + 8 + 32, why);
    if (!bytes)
        return std::nullopt;
    SignifyPublicKey key;
    copyBytes(key.keyNumber, *bytes, 2);
    copyBytes(key.key, *bytes, 10);
    return key;
}

std::optional<SignifySignature> parseSignature(std::string_view fileText, std::string* why) {
    // 74 bytes encode to 100 base64 characters ending in one '='.
    const std::optional<std::string> bytes = taggedPayload(fileText, 2 + 8 + 64, why);
    if (!bytes)
        return std::nullopt;
    SignifySignature signature;
    copyBytes(signature.keyNumber, *bytes, 2);
    copyBytes(signature.signature, *bytes, 10);
    return signature;
}

SignatureCheck checkSignature(std::string_view message, std::string_view signatureFile,
                              std::span<const SignifyPublicKey> keys) {
    const std::optional<SignifySignature> signature = parseSignature(signatureFile);
    if (!signature)
        return SignatureCheck::Malformed;
    // Only the first key with a matching key number is tried. A wrong signature under a known
    // number is therefore Invalid, not UnknownKey.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const SignifyPublicKey& k) {
        return k.keyNumber == signature->keyNumber;
    });
    if (key == keys.end())
        return SignatureCheck::UnknownKey;
    // nettle returns 1 for a good signature. The message goes in whole, because Ed25519 hashes it
    // with SHA-512 itself.
    const bool valid = ed25519_sha512_verify(key->key.data(), message.size(),
                                             reinterpret_cast<const std::uint8_t*>(message.data()),
                                             signature->signature.data()) == 1;
    return valid ? SignatureCheck::Valid : SignatureCheck::Invalid;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Padded standard base64 only: what signify writes, and nothing that
    // nettle would otherwise let through (blanks, a missing padding).
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
        // '=' is accepted only in the last two places, and in the second-to-last only if the last
        // is '=' too. So "QQ==" passes, while "QQ=A" and "Q=Q=" do not.
        const bool padding = c == '=' && i + 2 >= text.size() &&
                             (i + 1 == text.size() || text[i + 1] == '=');
        if (!letter && !padding)
            return std::nullopt;
    }
    // BASE64_DECODE_LENGTH is an upper bound. length is updated to the bytes actually written, and
    // the string is shrunk to that.
    std::string out(BASE64_DECODE_LENGTH(text.size()), '\0');
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::size_t length = out.size();
    // base64_decode_final fails if the decoder is left partway through a group, a second check on
    // top of the character scan.
    if (!base64_decode_update(&ctx, &length, reinterpret_cast<std::uint8_t*>(out.data()),
                              text.size(), text.data()) ||
        !base64_decode_final(&ctx))
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    // Sized exactly for the raw encoder's output, which has no terminator and no line breaks.
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return out;
}

} // namespace kv::updater
