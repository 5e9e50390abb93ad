/*
 * Checks that _xHHHH_ escapes in workbook strings turn into the characters they stand for, while
 * text that merely resembles an escape stays as it is. Each case pairs the written text with the
 * expected UTF-8 and runs as a test of its own.
 */
#include "tabular/xstring.hpp"

#include <gtest/gtest.h>

namespace zarvo::tabular {
namespace {

struct XstringCase {
    const char* name;
    std::string written;
    std::string meant;
};

class DecodeXstring : public ::testing::TestWithParam<XstringCase> {};

TEST_P(DecodeXstring, GivesTheTextTheWriterMeant) { EXPECT_EQ(decode_xstring(GetParam().written), GetParam().meant); }

// In guarded_underscore, _x005F_ gives an underscore and the x0041_ after it is not read again as
// an escape. The pair D83D and DE00 joins into one character, but either half alone becomes
// U+FFFD. An escape needs exactly four hexadecimal digits and its closing underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeXstring,
    ::testing::Values(XstringCase{"plain", "no escapes here", "no escapes here"},
                      XstringCase{"carriage_return", "first_x000D_\nsecond", "first\r\nsecond"},
                      XstringCase{"lower_case_digits", "a_x000d_b", "a\rb"},
                      XstringCase{"guarded_underscore", "literal _x005F_x0041_ kept", "literal _x0041_ kept"},
                      XstringCase{"two_byte_character", "caf_x00E9_", "caf\xC3\xA9"},
                      XstringCase{"surrogate_pair", "_xD83D__xDE00_!", "\xF0\x9F\x98\x80!"},
                      XstringCase{"lone_high_surrogate", "_xD83D_x", "\xEF\xBF\xBDx"},
                      XstringCase{"lone_low_surrogate", "_xDE00_", "\xEF\xBF\xBD"},
                      XstringCase{"too_few_digits", "_x41_ and _x041_", "_x41_ and _x041_"},
                      XstringCase{"not_hexadecimal", "_x00G1_", "_x00G1_"},
                      XstringCase{"unclosed_at_the_end", "end _x0041", "end _x0041"},
                      XstringCase{"adjacent", "_x0041__x0042_", "AB"}),
    [](const ::testing::TestParamInfo<XstringCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarvo::tabular
