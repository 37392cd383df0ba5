// The keyed check of an update document: signature first, then the product,
// the expiry, what a signed entry must carry, and the version never going back.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/signed_documents.h"
#include "tests/support/test_keys.h"
#include "updater/core/check_update.h"

using namespace kv::updater;
namespace keys = kv::test::keys;

namespace {

const CalendarDate kToday{2026, 12, 13};
const kv::FileVersion kInstalled{2, 0, 0, 0};
const std::string kHash(64, 'a');

// A signed-style document; each argument replaces one part of it.
struct Doc {
    std::string root = "product=\"kelvara\" expires=\"2027-03-01\"";
    std::string version = "<version>2.1.0.0</version>";
    std::string entry = "<p ver=\"1.0.0.0\" download=\"http://h/u.zip\" size=\"1234\" sha256=\"" +
                        kHash + "\">old.dll</p>";
    std::string text() const {
        return "<update " + root + ">" + version + "<packages>" + entry + "</packages></update>";
    }
};

std::vector<SignifyPublicKey> updaterKeys() {
    return {*parsePublicKey(keys::demo_pub), *parsePublicKey(keys::backup_pub)};
}

CheckResult check(const std::string& document, std::string_view secretKey = keys::demo_sec,
                  kv::FileVersion installed = kInstalled) {
    return checkSignedUpdate(document, kv::test::signatureOf(document, secretKey), installed,
                             updaterKeys(), kToday);
}

} // namespace

TEST(SignedUpdate, SoundDocumentFromEitherKeyGivesThePackageAndItsSeal) {
    for (const std::string_view key : {keys::demo_sec, keys::backup_sec}) {
        const CheckResult result = check(Doc{}.text(), key);
        ASSERT_EQ(result.outcome, usUpdateFound);
        EXPECT_EQ(result.downloadUrl, "http://h/u.zip");
        EXPECT_EQ(result.removeList, std::vector<std::string>{"old.dll"});
        ASSERT_TRUE(result.package);
        EXPECT_EQ(result.package->size, 1234u);
        EXPECT_EQ(result.package->sha256, kHash);
        EXPECT_EQ(result.signedVersion, (kv::FileVersion{2, 1, 0, 0}));
    }
}

// Whatever is changed after signing, the signature no longer holds.
TEST(SignedUpdate, ChangedAfterSigningRefused) {
    const std::string original = Doc{}.text();
    const std::string signature = kv::test::signatureOf(original, keys::demo_sec);
    const std::pair<std::string, std::string> changes[] = {
        {"2.1.0.0", "9.0.0.0"},
        {"http://h/u.zip", "http://evil/u.zip"},
        {">old.dll<", ">setting.ini<"},
        {"1234", "1235"},
        {"2027-03-01", "2099-03-01"},
    };
    for (const auto& [from, to] : changes) {
        std::string changed = original;
        changed.replace(changed.find(from), from.size(), to);
        const CheckResult result = checkSignedUpdate(changed, signature, kInstalled, updaterKeys(), kToday);
        EXPECT_EQ(result.outcome, usRefused) << to;
        EXPECT_EQ(result.refusal, Refusal::Signature) << to;
    }
}

TEST(SignedUpdate, RefusalsByKind) {
    Doc otherProduct, noProduct, noExpiry, badDate, noVersion, threeParts, noSize, badHash;
    otherProduct.root = "product=\"other\" expires=\"2027-03-01\"";
    noProduct.root = "expires=\"2027-03-01\"";
    noExpiry.root = "product=\"kelvara\"";
    badDate.root = "product=\"kelvara\" expires=\"2027-02-30\"";
    noVersion.version = "";
    threeParts.version = "<version>2.1.0</version>";
    noSize.entry = "<p ver=\"1.0.0.0\" download=\"http://h/u.zip\" sha256=\"" + kHash + "\">x</p>";
    badHash.entry = "<p ver=\"1.0.0.0\" download=\"http://h/u.zip\" size=\"1\" sha256=\"xyz\">x</p>";
    // An older release's document replayed: its "version" after the list, so
    // the walk reaches the package entry (placed first, it only says up to date).
    const std::string older = "<update product=\"kelvara\" expires=\"2027-03-01\"><packages>" +
                              Doc{}.entry + "</packages><version>1.9.0.0</version></update>";
    const struct {
        const char* name;
        std::string document;
        Refusal refusal;
    } cases[] = {
        {"other product", otherProduct.text(), Refusal::Product},
        {"no product", noProduct.text(), Refusal::Product},
        {"no expiry", noExpiry.text(), Refusal::Incomplete},
        {"no such day", badDate.text(), Refusal::Incomplete},
        {"no version", noVersion.text(), Refusal::Incomplete},
        {"version of three parts", threeParts.text(), Refusal::Incomplete},
        {"entry without size", noSize.text(), Refusal::Incomplete},
        {"entry with a bad hash", badHash.text(), Refusal::Incomplete},
        {"older than installed", older, Refusal::OlderVersion},
        {"not well formed", "<update product=\"kelvara\" expires=\"2027-03-01\">", Refusal::Incomplete},
    };
    for (const auto& c : cases) {
        const CheckResult result = check(c.document);
        EXPECT_EQ(result.outcome, usRefused) << c.name;
        EXPECT_EQ(result.refusal, c.refusal) << c.name;
    }
    // Signed with a key the updater does not have, or not signed at all.
    EXPECT_EQ(check(Doc{}.text(), keys::foreign_sec).refusal, Refusal::Signature);
    EXPECT_EQ(checkSignedUpdate(Doc{}.text(), "", kInstalled, updaterKeys(), kToday).refusal,
              Refusal::Signature);
    // No key compiled in at all: nothing verifies.
    EXPECT_EQ(checkSignedUpdate(Doc{}.text(), kv::test::signatureOf(Doc{}.text(), keys::demo_sec),
                                kInstalled, {}, kToday)
                  .refusal,
              Refusal::Signature);
}

// The last valid day still counts; the day after, nothing is acted on, and
// on the up-to-date path the user is only told.
TEST(SignedUpdate, ExpiryByPath) {
    Doc lastDay, expired, expiredUpToDate;
    lastDay.root = "product=\"kelvara\" expires=\"2026-12-13\"";
    expired.root = "product=\"kelvara\" expires=\"2026-12-12\"";
    expiredUpToDate = expired;
    expiredUpToDate.version = "<version>2.0.0.0</version>";
    EXPECT_EQ(check(lastDay.text()).outcome, usUpdateFound);
    const CheckResult refused = check(expired.text());
    EXPECT_EQ(refused.outcome, usRefused);
    EXPECT_EQ(refused.refusal, Refusal::Expired);
    EXPECT_TRUE(refused.downloadUrl.empty());
    const CheckResult told = check(expiredUpToDate.text());
    EXPECT_EQ(told.outcome, usRefused);
    EXPECT_EQ(told.refusal, Refusal::ExpiredNotice);
}

// The walk's own outcomes pass through unchanged once the document is trusted.
TEST(SignedUpdate, WalkOutcomesKept) {
    Doc upToDate, notSupported;
    upToDate.version = "<version>2.0.0.0</version>";
    notSupported.entry = "<p ver=\"2.0.5.0\" download=\"x\" size=\"1\" sha256=\"" + kHash + "\">x</p>";
    EXPECT_EQ(check(upToDate.text()).outcome, usUpToDate);
    EXPECT_EQ(check(notSupported.text()).outcome, usNotSupported);
    // Installed 2.1.0.0 with the version element after the list: a package
    // entry decides, and the same version may be installed again.
    const std::string sameVersion = "<update product=\"kelvara\" expires=\"2027-03-01\"><packages>" +
                                    Doc{}.entry + "</packages><version>2.1.0.0</version></update>";
    const CheckResult again = check(sameVersion, keys::demo_sec, {2, 1, 0, 0});
    EXPECT_EQ(again.outcome, usUpdateFound);
}

TEST(SignedUpdate, PackageLargerThanAnyUpdateRefusedBeforeTheDownload) {
    Doc huge;
    huge.entry = "<p ver=\"1.0.0.0\" download=\"x\" size=\"" + std::to_string(kMaxPackageBytes + 1) +
                 "\" sha256=\"" + kHash + "\">x</p>";
    const CheckResult result = check(huge.text());
    EXPECT_EQ(result.outcome, usRefused);
    EXPECT_EQ(result.refusal, Refusal::SizeOrHash);
}

TEST(SignedUpdate, DatesAndSeals) {
    EXPECT_TRUE(parseIsoDate("2028-02-29"));
    for (const char* bad : {"2027-02-29", "2027-13-01", "2027-1-01", "27-01-01", "2027-01-01Z", "", "2027/01/01"})
        EXPECT_FALSE(parseIsoDate(bad)) << bad;
    EXPECT_LT(*parseIsoDate("2026-12-31"), *parseIsoDate("2027-01-01"));
    EXPECT_EQ(readPackageSeal("10", std::string(64, 'F'))->sha256, std::string(64, 'f'));
    EXPECT_FALSE(readPackageSeal("-1", kHash));
    EXPECT_FALSE(readPackageSeal("1e3", kHash));
    EXPECT_FALSE(readPackageSeal("99999999999999999999", kHash));
    EXPECT_FALSE(readPackageSeal("10", std::string(63, 'a')));
}
