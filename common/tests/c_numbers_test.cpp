/*
 * Checks the number helpers of c_numbers.h, which read and write decimal numbers with a full stop
 * whatever the locale. The prefix readers stop at the first character that cannot continue a
 * number. Text forms are checked by reading them back to the same double. The decimal-comma test
 * switches the process locale through DecimalCommaLocale and is skipped when no such locale can be
 * had.
 */
#include "common/c_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>

#include "common/tests/decimal_comma_locale.h"

// The cases show one sign after leading whitespace is taken and reading stops at the first
// non-digit. Text with no leading digit gives 0, and "0x10" gives 0 because the x ends it.
// Overflow saturates at LONG_MAX or LONG_MIN.
TEST(CNumbers, IntegerPrefix) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {
        {"200", 200},
        {"  -17x", -17},
        {"+5", 5},
        {"200.5", 200},
        {"1,5", 1},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"\t\r 42", 42},
        {"ini missing", 0},
        {"4 2", 4},
        {"0x10", 0},
        {"99999999999999999999999", LONG_MAX},
        {"-99999999999999999999999", LONG_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c_integer_prefix(c.text), c.value) << '"' << c.text << '"';
}

TEST(CNumbers, RealPrefix) {
    struct Case {
        const char* text;
        double value;
        size_t consumed;
    } cases[] = {
        {"0.5", 0.5, 3},
        {"1,5", 1.0, 1},
        {" -2.25e1z", -22.5, 8},
        {"abc", 0.0, 0},
        {"", 0.0, 0},
        {"target not found", 0.0, 0},
        {".7", 0.7, 2},
        {"200", 200.0, 3},
        // Decimal only: no hexadecimal numbers, no inf or nan words.
        {"0x10", 0.0, 1},
        {"nan", 0.0, 0},
        {"-inf", 0.0, 0},
        {"1e", 1.0, 1},
        {"2.5e+x", 2.5, 3},
    };
    for (const Case& c : cases) {
        // Preset to 99 so that every case, even one with no number, must write the count. The
        // count includes leading whitespace: 8 for " -2.25e1z". An exponent with no digits is not
        // taken: "1e" consumes 1 and "2.5e+x" consumes 3.
        size_t consumed = 99;
        EXPECT_EQ(c_real_prefix(c.text, &consumed), c.value) << '"' << c.text << '"';
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
    }
}

// Whole numbers come out without a fraction ("200", "-3"). The loop uses values with no short
// binary form, such as 0.1 and 1/3, to show the short text still reads back exactly.
TEST(CNumbers, ShortestRealTextReadsBack) {
    EXPECT_EQ(c_real_text(200.0), "200");
    EXPECT_EQ(c_real_text(0.7), "0.7");
    EXPECT_EQ(c_real_text(1.25), "1.25");
    EXPECT_EQ(c_real_text(-3.0), "-3");
    for (double v : {0.1, 1.0 / 3.0, 123456.789, 1e-9, 6.02e23})
        EXPECT_EQ(c_real_prefix(c_real_text(v).c_str()), v) << c_real_text(v);
}

// The plain form never uses an exponent, so 1e23 is written as 24 digits and 1e-7 with seven
// decimal places. The round trip reaches 1e300 and the smallest subnormal, 5e-324.
TEST(CNumbers, PlainRealTextHasNoExponentAndReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {1e5, "100000"}, {1e23, "100000000000000000000000"}, {1e-7, "0.0000001"}, {0.7, "0.7"},
        {-2.5, "-2.5"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(c_real_plain_text(value), text);
    for (double v : {0.1, 1.0 / 3.0, 123456.789, 1e-9, 6.02e23, 1e300, 5e-324})
        EXPECT_EQ(c_real_prefix(c_real_plain_text(v).c_str()), v) << c_real_plain_text(v);
}

// A user locale with a decimal comma must not change how settings read or write.
TEST(CNumbers, DecimalCommaLocaleIsIgnored) {
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale available";
    // Proves setlocale took effect: under the C locale strtod would stop at the comma and the
    // checks below would pass for nothing.
    ASSERT_EQ(std::strtod("0,5", nullptr), 0.5); // the locale is really active
    EXPECT_EQ(c_real_prefix("0.5"), 0.5);
    EXPECT_EQ(c_real_prefix("1,5"), 1.0);
    EXPECT_EQ(c_real_text(1.25), "1.25");
}
