#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/core/signify.h"

namespace kv::updater {

// A secret key as signify writes it without a passphrase (signify -G -n):
// "Ed", the key derivation "BK" with 0 rounds, a salt, the first 8 bytes of
// the SHA-512 of the key, the key number, then the Ed25519 seed followed by
// the public key. Only the publisher's release command uses these.
struct SignifySecretKey {
    KeyNumber keyNumber{};
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> publicKey{};
};

// The key pair of a seed (32 random bytes) and key number (8 random bytes).
SignifySecretKey makeSecretKey(const std::array<std::uint8_t, 32>& seed, const KeyNumber& keyNumber);

// Nothing, with the reason in `why`, for a file that is not an unencrypted
// signify secret key whose check sum and public half fit its seed.
std::optional<SignifySecretKey> parseSecretKey(std::string_view fileText, std::string* why = nullptr);

// The three files, each with its comment line. name goes into the comments.
std::string formatSecretKey(const SignifySecretKey& key, const std::string& name);
std::string formatPublicKey(const SignifyPublicKey& key, const std::string& name);
std::string formatSignature(const SignifySignature& signature, const std::string& keyName);

SignifyPublicKey publicKeyOf(const SignifySecretKey& key);
SignifySignature signMessage(const SignifySecretKey& key, std::string_view message);

} // namespace kv::updater
