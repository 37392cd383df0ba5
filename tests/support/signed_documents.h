#pragma once
#include <string>
#include <string_view>

namespace kv::test {

// The signify signature file of document, made with a secret key file's text
// (one of kv::test::keys).
std::string signatureOf(std::string_view document, std::string_view secretKeyFile);

// "YYYY-MM-DD" of the UTC day that is days away from today (negative: past).
std::string dayFromToday(int days);

} // namespace kv::test
