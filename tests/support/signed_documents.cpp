/*
 * Makes test signatures with the updater's signing code, and dates counted from today.
 */
#include "tests/support/signed_documents.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "updater/signing/signify_secret.h"

namespace kv::test {

std::string signatureOf(std::string_view document, std::string_view secretKeyFile) {
    std::string why;
    const auto key = kv::updater::parseSecretKey(secretKeyFile, &why);
    // A key that cannot be parsed throws, with the parser's reason in the message.
    if (!key)
        throw std::runtime_error("test key: " + why);
    return kv::updater::formatSignature(kv::updater::signMessage(*key, document), "test");
}

std::string dayFromToday(int days) {
    using namespace std::chrono;
    // Days count from the start of the current UTC day, so dayFromToday(-1) is yesterday's date at
    // any hour.
    const year_month_day day{floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}

} // namespace kv::test
