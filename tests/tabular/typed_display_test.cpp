// Delimited text copies a typed number's text when General would show it so (less zeros ending
// its fraction); whatever it copies must be exactly what reading and rendering the input shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tabular/typed_input.hpp"
#include "tabular/workbook.hpp"

namespace zarvo::tabular {
namespace {

std::vector<std::string> typed_inputs() {
    std::vector<std::string> inputs = {
        "0",
        "-0",
        "0.0",
        "-0.0",
        "5.",
        "-5.",
        "5.00",
        "0.50",
        "00.5",
        ".50",
        "1.50 ",
        " 1.50",
        "1e5",
        "1.0e5",
        "1,000.50",
        "$1.50",
        "10",
        "100.0",
        "-100.10",
        "12345678901",
        "123456789012",
        "1234567890.10",
        "12345678901.0",
        "0.000012340",
        "0.00001234",
        "0.0000001230",
        "99999999999.90",
        "-99999999999.0",
        "7.0000000000000",
        "3.14159265358979",
        "1.50%",
        "(1.50)",
        "TRUE",
        "1/2",
        "1.5.0",
        "-",
        // Past eleven characters: General's own form, rendered from the typed digits when there
        // are at most fifteen of them.
        "208460025900",
        "-123456789012",
        "999999500000",
        "999999499999",
        "-999999500000.00",
        "1099511627776",
        "123456789012345",
        "1234567890123456",
        "100000000000",
        "100000000000000000",
        "0000123456789012",
        "123456789012.50",
        "12345.6789012345",
        "12345.67890123450000",
        "0.000000000123456",
        "-0.0000000001",
        "0.00000000000000000000",
        "99999999999.95",
        "9.99999999999999",
    };
    // The figures delimited files are mostly made of: every magnitude at every precision.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    char text[64];
    for (int exponent = -8; exponent <= 14; ++exponent) {
        for (int digits = 0; digits <= 8; ++digits) {
            for (int i = 0; i < 4; ++i) {
                const double value = (unit(random) - 0.5) * std::pow(10.0, exponent);
                std::snprintf(text, sizeof text, "%.*f", digits, value);
                inputs.emplace_back(text);
            }
        }
    }
    return inputs;
}

TEST(TypedDisplay, CopiedTextIsWhatReadingAndRenderingShows) {
    Workbook book = Workbook::create_empty("en", "UTC");
    std::size_t copied = 0, from_digits = 0;
    for (const auto& input : typed_inputs()) {
        std::string fast, read;
        book.append_typed_display_text(input, fast);
        book.append_read_display_text(input, read);
        EXPECT_EQ(fast, read) << "typed " << input;
        copied += shown_as_typed(input).has_value();
        bool negative = false;
        from_digits += long_decimal_digits(input, negative).has_value();
    }
    // Most inputs take the copy, and many of the rest the digits; the test would prove nothing if
    // none did.
    EXPECT_GT(copied, typed_inputs().size() / 2);
    EXPECT_GT(from_digits, 100u);
}

TEST(TypedDisplay, LongPlainNumbersShowInGeneralForm) {
    const struct {
        const char* input;
        const char* shown;
    } cases[] = {
        {"208460025900", "2.0846E+11"},     {"-999999500000", "-1E+12"},        {"999999499999", "9.99999E+11"},
        {"123456789012.5", "1.23457E+11"},  {"12345.6789012345", "12345.6789"}, {"0.000000000123456", "1.23456E-10"},
        {"0.0000012345678", "1.23457E-06"},
    };
    Workbook book = Workbook::create_empty("en", "UTC");
    for (const auto& c : cases) {
        std::string shown;
        book.append_typed_display_text(c.input, shown);
        EXPECT_EQ(shown, c.shown) << c.input;
    }
}

TEST(TypedDisplay, ZerosEndingAFractionAreLeftOut) {
    const struct {
        const char* input;
        const char* shown;  // null: read and rendered
    } cases[] = {
        {"1.50", "1.5"},
        {"-7.0", "-7"},
        {"5.", "5"},
        {"0.0", "0"},
        {"120", "120"},
        {"-0.0", nullptr},
        {"00.5", nullptr},
        {"123456789012", nullptr},
        {"1234567890.10", nullptr},
        {"1.5e3", nullptr},
    };
    for (const auto& c : cases) {
        const auto shown = shown_as_typed(c.input);
        if (c.shown) {
            ASSERT_TRUE(shown) << c.input;
            EXPECT_EQ(*shown, c.shown);
        } else {
            EXPECT_FALSE(shown) << c.input;
        }
    }
}

}  // namespace
}  // namespace zarvo::tabular
