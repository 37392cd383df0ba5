/*
 * Reads and writes the flag that prefixes each job-site value.
 */
#include "client/settings/job_site_value.h"

namespace kv {

bool isAutoUpload(std::string_view value) {
    return !value.starts_with("0_");
}

std::string getUrlFromFlagAndUrl(std::string_view value) {
    // Only one flag is stripped: "1_0_x" yields "0_x", and "1_" alone yields an empty address.
    if (value.starts_with("0_") || value.starts_with("1_"))
        value.remove_prefix(2);
    return std::string(value);
}

std::string getStringFromChk(bool checked) {
    return checked ? "1_" : "0_";
}

} // namespace kv
