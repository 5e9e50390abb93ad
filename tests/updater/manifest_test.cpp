/*
 * Checks how update manifests are parsed and how version numbers are ordered. A table of JSON
 * bodies runs through parse_manifest, each row expecting either success or one exact error text.
 * Further tests show which download is chosen when a manifest offers several, and the last one
 * covers the version functions directly. The platform key is taken from the running machine, so
 * the same expectations hold on different processors.
 */
#include "updater/manifest.hpp"
#include "updater/version.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

namespace zarvo::updater {
namespace {

struct ManifestCase {
    const char* name;
    std::string body;
    std::string error;  // empty: the manifest parses
};

/// The key of the processor these tests run on, as the update server names it ("linux-aarch64").
std::string this_machine_key() {
    // The machine name comes from the kernel at run time: "x86_64" there gives "linux-x86_64".
    struct utsname names {};
    ::uname(&names);
    return std::string("linux-") + names.machine;
}

// A complete `platforms` member without a comma or the manifest's closing brace; the bodies below
// add those around it.
const std::string platforms =
    R"("platforms":{")" + this_machine_key() + R"(":{"url":"https://u/z","signature":"c2ln"}})";

TEST(Manifest, ErrorTexts) {
    // Rows with an empty error must publish a version whose minor number is 2, because the loop
    // checks that after every successful parse. Rows about dates differ from an accepted manifest
    // in `pub_date` alone, so the date is what decides: 29 February passes for 2024, a leap year,
    // and fails for 2023.
    const ManifestCase cases[] = {
        {"platform entry", R"({"version":"0.2.0",)" + platforms + "}", ""},
        {"version under name", R"({"name":"v0.2.0","url":"https://u/z","signature":"c2ln"})", ""},
        {"url and signature at the top", R"({"version":"0.2.0","url":"https://u/z","signature":"c2ln","other":1})", ""},
        {"good date", R"({"version":"0.2.0","pub_date":"2024-05-01T12:00:00.5+02:00",)" + platforms + "}", ""},
        {"missing url", R"({"version":"0.2.0","signature":"c2ln"})",
         "the `url` field was not set on the updater response"},
        {"missing signature", R"({"version":"0.2.0","url":"https://u/z"})",
         "the `signature` field was not set on the updater response"},
        {"bad date", R"({"version":"0.2.0","pub_date":"yesterday",)" + platforms + "}",
         "invalid value for `pub_date`: expected a date of the form YYYY-MM-DD"},
        {"date without zone", R"({"version":"0.2.0","pub_date":"2024-05-01T12:00:00",)" + platforms + "}",
         "invalid value for `pub_date`: expected a time zone offset ('Z' or +hh:mm)"},
        {"month 13", R"({"version":"0.2.0","pub_date":"2024-13-01T12:00:00Z",)" + platforms + "}",
         "invalid value for `pub_date`: a date or time component is out of range"},
        {"the 31st of April", R"({"version":"0.2.0","pub_date":"2024-04-31T12:00:00Z",)" + platforms + "}",
         "invalid value for `pub_date`: a date or time component is out of range"},
        {"the 29th of February outside a leap year",
         R"({"version":"0.2.0","pub_date":"2023-02-29T12:00:00Z",)" + platforms + "}",
         "invalid value for `pub_date`: a date or time component is out of range"},
        {"the 29th of February of a leap year",
         R"({"version":"0.2.0","pub_date":"2024-02-29T12:00:00Z",)" + platforms + "}", ""},
        {"other platform only", R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
         "the platform `" + this_machine_key() + "` was not found on the response `platforms` object"},
        {"not JSON", "<html>", "Could not fetch a valid release JSON from the remote"},
        {"not an object", "[1]", "Could not fetch a valid release JSON from the remote"},
        {"no version", R"({"url":"u","signature":"s"})", "missing field `version`"},
        {"bad version", R"({"version":"1.2","url":"u","signature":"s"})",
         "invalid value for `version`: not a semantic version: 1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto m = parse_manifest(c.body);
            // Reached when parsing succeeded, so a row that expected an error fails here and shows
            // the text that never came.
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(m.version.minor, 2u);
        } catch (const std::runtime_error& e) {
            // A row meant to parse fails here too, because the message is compared with an empty
            // string.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(Manifest, ReadsNotesDateAndThePlatformEntry) {
    // The top level carries its own url and signature, different from those of the platform entry,
    // so the checks below show that the entry wins. Within the raw string \n is two characters, a
    // JSON escape that the parser turns into a line break.
    auto m = parse_manifest(R"({"version":"0.2.0","notes":"Fixes.\nMore.","pub_date":"2024-05-01T12:00:00Z",
        "url":"https://top","signature":"top",)" +
                            platforms + "}");
    EXPECT_EQ(m.version_text, "0.2.0");
    EXPECT_EQ(m.notes, "Fixes.\nMore.");
    EXPECT_EQ(m.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(m.url, "https://u/z");
    EXPECT_EQ(m.signature, "c2ln");
}

// A manifest lists one download per processor; this program takes the one built for its own.
TEST(Manifest, TakesTheDownloadOfTheProcessorItRunsOn) {
    auto m = parse_manifest(R"({"version":"0.2.0","platforms":{
        "linux-x86_64":{"url":"https://u/x86_64","signature":"eA=="},
        "linux-aarch64":{"url":"https://u/aarch64","signature":"YQ=="}}})");
    EXPECT_EQ("linux-" + m.url.substr(m.url.rfind('/') + 1), this_machine_key());
}

TEST(Version, ComparesBySemverRules) {
    // Each row: a precedes b.
    const std::pair<const char*, const char*> ordered[] = {
        {"0.1.1", "0.2.0"},
        {"0.1.1", "0.1.2"},
        {"0.9.0", "0.10.0"},
        {"0.1.1", "1.0.0"},
        {"1.0.0-alpha", "1.0.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-rc.1", "1.0.0"},
    };
    // The pairs 0.9.0 and 0.10.0, and beta.2 and beta.11, would come out reversed if numbers were
    // compared as text. Every string must parse, since the results are dereferenced unchecked.
    for (auto [a, b] : ordered) {
        SCOPED_TRACE(std::string(a) + " < " + b);
        EXPECT_LT(compare_versions(*parse_version(a), *parse_version(b)), 0);
        // The swapped call catches a comparison that gives the same sign in both directions.
        EXPECT_GT(compare_versions(*parse_version(b), *parse_version(a)), 0);
    }
    // A leading "v" is accepted, and build metadata after "+" does not affect the order.
    EXPECT_EQ(compare_versions(*parse_version("v0.1.1+build.5"), *parse_version("0.1.1")), 0);
    // Covers too few or too many components, leading zeros, letters in a number, and empty
    // pre-release identifiers.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01"}) {
        EXPECT_FALSE(parse_version(bad)) << bad;
    }
}

}  // namespace
}  // namespace zarvo::updater
