/*
 * Checks that percentText turns a received byte count against a total into a whole percentage:
 * exact quarters, halves rounded to the even neighbour, counts too large for 32-bit arithmetic,
 * and a total of zero or below rejected with std::domain_error.
 */
#include <gtest/gtest.h>
#include <stdexcept>

#include "updater/core/percent_text.h"

using kv::updater::percentText;

TEST(PercentText, QuartersOfA2048BytePackage) {
    const char* expected[] = {"0%", "25%", "50%", "75%", "100%"};
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(percentText(2048, 512 * i), expected[i]);
}

// The exact halves 12.5 and 62.5 round down and 37.5 rounds up, so plain rounding up of halves
// would fail here.
TEST(PercentText, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(percentText(8, 1), "12%");  // 12.5
    EXPECT_EQ(percentText(8, 3), "38%");  // 37.5
    EXPECT_EQ(percentText(8, 5), "62%");  // 62.5
    EXPECT_EQ(percentText(200, 1), "0%"); // 0.5
    EXPECT_EQ(percentText(200, 3), "2%"); // 1.5
    EXPECT_EQ(percentText(3, 2), "67%");  // 66.67 is no half
}

TEST(PercentText, LargeCountsDoNotOverflow) {
    // Above 21,474,836 bytes, received * 100 no longer fits 32 bits.
    EXPECT_EQ(percentText(40'000'000, 30'000'000), "75%");
    EXPECT_EQ(percentText(2'147'483'647, 2'147'483'647), "100%");
    EXPECT_EQ(percentText(2'147'483'647, 1'073'741'824), "50%");
    EXPECT_EQ(percentText(8'000'000'000LL, 1'000'000'000LL), "12%"); // 12.5 above 32 bits
}

// A zero or negative total gives no percentage to show, so the call throws rather than divides.
TEST(PercentText, NoTotalGivesNoPercentage) {
    EXPECT_THROW(percentText(0, 0), std::domain_error);
    EXPECT_THROW(percentText(-1, 0), std::domain_error);
}
