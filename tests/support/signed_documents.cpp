#include "tests/support/signed_documents.h"

#include <chrono>
#include <cstdio>
#include <nettle/sha2.h>
#include <stdexcept>

#include "updater/signing/signify_secret.h"

namespace kv::test {

std::string signatureOf(std::string_view document, std::string_view secretKeyFile) {
    std::string why;
    const auto key = kv::updater::parseSecretKey(secretKeyFile, &why);
    if (!key)
        throw std::runtime_error("test key: " + why);
    return kv::updater::formatSignature(kv::updater::signMessage(*key, document), "test");
}

std::string dayFromToday(int days) {
    using namespace std::chrono;
    const year_month_day day{floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

} // namespace kv::test
