/*
 * Checks two helpers against fixed expectations: base64 encoding against known pairs of input and
 * output, and random UUIDs by their shape, with a set that catches a repeated id.
 */
#include "terminal/detail/base64.hpp"
#include "terminal/detail/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zarvo::terminal::detail {
namespace {

TEST(Base64Encode, MatchesTheStandardVectors) {
    // Inputs that leave one, two or no bytes over cover both paddings and none: "f" is 0x66, split
    // into 25 and 32, which gives "Zg==". The explicit length keeps the NUL in the last case.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xF0\x9F\x98\x80", 4), "8J+YgA=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [raw, encoded] : cases) EXPECT_EQ(base64_encode(raw), encoded) << raw;
}

// xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx, lower-case hex, V one of 8, 9, a, b.
bool is_v4_text(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // One comparison rejects both a missing hyphen and a stray one.
        if (hyphen != (id[i] == '-')) return false;
        if (!hyphen && std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos) return false;
    }
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(RandomUuid, IsLowerCaseVersion4AndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = random_uuid();
        EXPECT_TRUE(is_v4_text(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

}  // namespace
}  // namespace zarvo::terminal::detail
