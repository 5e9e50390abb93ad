#include "terminal/detail/base64.hpp"
#include "terminal/detail/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace zarvo::terminal::detail {
namespace {

TEST(Base64Encode, MatchesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xF0\x9F\x98\x80", 4), "8J+YgA=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [raw, encoded] : cases) EXPECT_EQ(base64_encode(raw), encoded) << raw;
}

TEST(RandomUuid, IsLowerCaseVersion4AndFresh) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = random_uuid();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

}  // namespace
}  // namespace zarvo::terminal::detail
