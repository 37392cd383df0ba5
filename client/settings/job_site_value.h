#pragma once
#include <string>
#include <string_view>

// The value of a job-site entry (section "JOB_URLS"): a two-character flag,
// "1_" (downloads are uploaded automatically) or "0_" (they are not), followed
// by the site's address. A value with neither flag is all address and counts as
// uploaded automatically.
namespace kv {

// True unless the value starts with "0_".
bool isAutoUpload(std::string_view value);

// The address: the value without a leading "0_" or "1_".
std::string getUrlFromFlagAndUrl(std::string_view value);

// The flag to store for the dialog's check box: "1_" when ticked, else "0_".
std::string getStringFromChk(bool checked);

} // namespace kv
