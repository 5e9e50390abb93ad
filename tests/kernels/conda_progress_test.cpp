// Reading conda's progress lines.

#include "kernels/conda_progress.hpp"
#include "wire/writer.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace zarvo::kernels;

// The fraction is progress over maxval, held within 0 to 1: 1 of 4 gives 0.25, 3.5 of 2 would be
// 1.75 and gives 1, and -1 gives 0. A zero, missing or non-numeric operand costs only the fraction
// and keeps the label, whereas a line without a string under "fetch", or one that is not a single
// JSON object, gives no result at all.
TEST(CondaProgressLine, FractionsAndLabels) {
    struct Case {
        std::string line;
        std::optional<CondaProgressLine> expected;
    };
    // Built by count, because a string made from the literal "\0" would end at once and be empty.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {R"({"fetch": "ipykernel-6.29.5 ", "maxval": 4, "progress": 1})", CondaProgressLine{"ipykernel-6.29.5", 0.25}},
        {R"({"fetch": "x", "maxval": 4, "progress": 4})", CondaProgressLine{"x", 1}},
        {R"({"fetch": "x", "maxval": 2, "progress": 3.5})", CondaProgressLine{"x", 1}},
        {R"({"fetch": "x", "maxval": 2.0, "progress": -1})", CondaProgressLine{"x", 0}},
        {R"({"fetch": "x", "maxval": 0, "progress": 1})", CondaProgressLine{"x", std::nullopt}},
        {R"({"fetch": "x", "progress": 1})", CondaProgressLine{"x", std::nullopt}},
        {R"({"fetch": "x", "maxval": "4", "progress": 1})", CondaProgressLine{"x", std::nullopt}},
        {R"({"fetch": "x", "maxval": 4, "progress": null})", CondaProgressLine{"x", std::nullopt}},
        {R"({"fetch": "x", "maxval": 18446744073709551615, "progress": 0})", CondaProgressLine{"x", 0}},
        {"  \t{\"fetch\": \"\\u00a0tornado \", \"maxval\": 8, \"progress\": 2}  ", CondaProgressLine{"tornado", 0.25}},
        // conda separates its lines with a line feed and a NUL: the NUL opens the next line.
        {nul + R"({"fetch": "x", "maxval": 4, "progress": 2})", CondaProgressLine{"x", 0.5}},
        {nul + nul + R"({"fetch": "x", "maxval": 4, "progress": 2})", CondaProgressLine{"x", 0.5}},
        {R"({"fetch": 3, "maxval": 4, "progress": 2})", std::nullopt},
        {R"({"maxval": 4, "progress": 2})", std::nullopt},
        {R"(["fetch", "x"])", std::nullopt},
        {"Collecting package metadata (repodata.json): done", std::nullopt},
        {"{", std::nullopt},
        {R"({"fetch": "x"} {"fetch": "y"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_conda_progress_line(c.line), c.expected) << c.line;
    }
}

// A status is due whenever the label differs from the one just before it, not once per label:
// ipykernel is announced again after tornado came between.
TEST(CondaProgressReader, StatusOnEachNewLabelThenFractions) {
    std::vector<InstallProgress> sent;
    // Both readers append to the same vector, so the expected list covers their calls in sequence.
    CondaProgressReader reader([&](const InstallProgress& p) { sent.push_back(p); });
    reader.line(R"({"fetch": "ipykernel-6.29.5 ", "maxval": 4, "progress": 1})");
    // An unparsed line sends nothing and leaves the current label standing, so the next ipykernel
    // line brings a fraction without a new status.
    reader.line("banner that is no JSON");
    reader.line(R"({"fetch": "ipykernel-6.29.5", "maxval": 4, "progress": 4})");
    reader.line(R"({"fetch": "tornado", "maxval": 2, "progress": 1})");
    reader.line(R"({"fetch": "ipykernel-6.29.5", "maxval": 4, "progress": 4})");
    // An empty label is the label before any status, so it brings no status of its own.
    CondaProgressReader fresh([&](const InstallProgress& p) { sent.push_back(p); });
    fresh.line(R"({"fetch": " ", "maxval": 1, "progress": 1})");

    const std::string dots = "\xE2\x80\xA6";
    // The four parsed lines of the first reader give three statuses and four fractions, and the
    // second reader adds one fraction: eight entries.
    const std::vector<InstallProgress> expected = {
        InstallStatus{"Downloading ipykernel-6.29.5" + dots},
        InstallDownload{"ipykernel-6.29.5", 0.25},
        InstallDownload{"ipykernel-6.29.5", 1},
        InstallStatus{"Downloading tornado" + dots},
        InstallDownload{"tornado", 0.5},
        InstallStatus{"Downloading ipykernel-6.29.5" + dots},
        InstallDownload{"ipykernel-6.29.5", 1},
        InstallDownload{"", 1},
    };
    // Stops the test on a mismatch, since the loop below indexes expected by the size of sent.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Entries are compared in the JSON form they are written in, and the index tells which one
        // differs.
        EXPECT_EQ(zarvo::wire::to_json(sent[i]), zarvo::wire::to_json(expected[i])) << i;
    }
}
