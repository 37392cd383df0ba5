#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::updater {

// Keys and signatures in the files of OpenBSD's signify, so that its stock
// tool can make keys, sign and check: a line "untrusted comment: ...", then
// one base64 line of the algorithm "Ed", an 8-byte key number and the data.
using KeyNumber = std::array<std::uint8_t, 8>;

struct SignifyPublicKey {
    KeyNumber keyNumber{};
    std::array<std::uint8_t, 32> key{}; // Ed25519
};

struct SignifySignature {
    KeyNumber keyNumber{};
    std::array<std::uint8_t, 64> signature{}; // Ed25519 over the file's exact bytes
};

// The base64 payload of a signify file: its second line, between a comment
// line and the end of the file. Nothing, with the reason in `why`, for any
// other shape.
std::optional<std::string> signifyPayload(std::string_view fileText, std::string* why = nullptr);

std::optional<SignifyPublicKey> parsePublicKey(std::string_view fileText,
                                               std::string* why = nullptr);
std::optional<SignifySignature> parseSignature(std::string_view fileText,
                                               std::string* why = nullptr);

enum class SignatureCheck {
    Valid,
    Malformed,  // the signature file is not a signify signature
    UnknownKey, // made with a key that is not among the given ones
    Invalid,    // the key is known, the signature does not match the message
};

// Checks a detached signature over message with the key of the same key
// number among keys.
SignatureCheck checkSignature(std::string_view message, std::string_view signatureFile,
                              std::span<const SignifyPublicKey> keys);

// Decodes standard base64 with padding; nothing for anything else.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

} // namespace kv::updater
