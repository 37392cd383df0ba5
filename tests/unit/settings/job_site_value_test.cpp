/*
 * Checks how a stored job-site value splits into an upload flag and an address. Only a leading
 * "0_" or "1_" counts as a flag, and only one is removed. Any other start leaves the whole string
 * as the address with uploading on. getStringFromChk writes the flag that reads back as the check
 * box's state.
 */
#include "client/settings/job_site_value.h"

#include <gtest/gtest.h>

namespace {

struct JobValueCase {
    std::string value;
    bool autoUpload;
    std::string address;
};

TEST(JobSiteValue, FlagAndAddressRules) {
    const JobValueCase cases[] = {
        {"1_http://a.example", true, "http://a.example"},
        {"0_http://a.example", false, "http://a.example"},
        {"0_", false, ""},
        {"1_", true, ""},
        {"http://a.example", true, "http://a.example"}, // no flag: all address, uploaded
        {"", true, ""},
        {"0", true, "0"},
        {"2_http://a", true, "2_http://a"},
        {"0-http://a", true, "0-http://a"},
        {"1_0_http://a", true, "0_http://a"}, // only one flag is removed
        {"0_1_http://a", false, "1_http://a"},
        {"_0http://a", true, "_0http://a"},
    };
    // Each case checks both readers on the same string, and the streamed value names the failing
    // case in the message.
    for (const auto& c : cases) {
        EXPECT_EQ(kv::isAutoUpload(c.value), c.autoUpload) << c.value;
        EXPECT_EQ(kv::getUrlFromFlagAndUrl(c.value), c.address) << c.value;
    }
}

TEST(JobSiteValue, StoredFlagReadsBackAsTheCheckBox) {
    for (const bool checked : {true, false}) {
        const std::string stored = kv::getStringFromChk(checked) + "http://a";
        EXPECT_EQ(kv::isAutoUpload(stored), checked);
        EXPECT_EQ(kv::getUrlFromFlagAndUrl(stored), "http://a");
    }
    EXPECT_EQ(kv::getStringFromChk(true), "1_");
    EXPECT_EQ(kv::getStringFromChk(false), "0_");
}

} // namespace
