// A factor as text: the grammar both front ends read and the one-decimal form they show.

#include "run/factor_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Expected both for the words that spell infinity and for numbers too large for a double.
constexpr double inf = std::numeric_limits<double>::infinity();

// The even digit wins an exact tie: 2.25 shows as "2.2" and 0.75 as "0.8", where rounding halves
// up would give "2.3" for the first. A carry may reach the whole part, as in 2.96 to "3.0", and a
// whole number keeps its ".0".
TEST(OneDecimal, RoundsTheExactBinaryValueWithTiesToEven) {
    // 2.25, 0.25 and 0.75 are exact ties; 2.35, 1.05 and 2.45 lie just above theirs as
    // doubles, 0.15 just below.
    const struct {
        double value;
        const char* shown;
    } cases[] = {{2.0, "2.0"},  {2.25, "2.2"}, {2.35, "2.4"}, {2.96, "3.0"},   {0.25, "0.2"},
                 {0.75, "0.8"}, {1.05, "1.1"}, {2.45, "2.5"}, {0.15, "0.1"},   {3.0, "3.0"},
                 {0.5, "0.5"},  {4.99, "5.0"}, {1.3, "1.3"},  {2.3456, "2.3"}, {12.0, "12.0"}};
    for (const auto& c : cases) {
        // Names the failing value, since all rows share one test.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(run::one_decimal(c.value), c.shown);
    }
}

struct ParseCase {
    const char* name;
    const char* text;
    // Empty means the text must be refused. Infinity and zero are ordinary accepted values, so a
    // number out of range is not the same as no number.
    std::optional<double> value;
};

// The name alone: some texts hold line breaks, which would split a test listing's line.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseFactor : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFactor, FollowsTheTypedNumberGrammar) {
    const ParseCase& c = GetParam();
    const std::optional<double> parsed = run::parse_factor(c.text);
    // Asserted, not just expected: a mismatch has to end the test here, or the lines below would
    // read an empty optional.
    ASSERT_EQ(parsed.has_value(), c.value.has_value());
    if (c.value) {
        EXPECT_EQ(*parsed, *c.value);  // exact: the double nearest the decimal
        // Needed because -0.0 == 0.0 holds, so the comparison above cannot tell whether "-0" kept
        // its sign.
        EXPECT_EQ(std::signbit(*parsed), std::signbit(*c.value));
    }
}

// Supplies the suffix of each test's name, so the names within one suite must differ and hold
// letters, digits or underscores only.
std::string case_name(const ::testing::TestParamInfo<ParseCase>& info) {
    return info.param.name;
}

// Blanks around the number are skipped, and digits may stand on either side of the point alone.
// Range is judged on the whole value: "0.000001e400" is 1e394, above the largest double of about
// 1.8e308, and gives infinity, while "100000e-400" is 1e-395 and gives zero. Zero digits stay zero
// whatever the exponent, as "0e400" shows.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseFactor,
    ::testing::Values(
        ParseCase{"Plain", "2.5", 2.5}, ParseCase{"BlanksAround", "  2.25\t\n", 2.25},
        ParseCase{"PlusAndTrailingPoint", "+1.", 1.0}, ParseCase{"LeadingPoint", ".5", 0.5},
        ParseCase{"Negative", "-3", -3.0}, ParseCase{"Whole", "10", 10.0},
        ParseCase{"Exponent", "1e1", 10.0}, ParseCase{"CapitalNegativeExponent", "2.5E-1", 0.25},
        ParseCase{"PlusExponent", ".5e+1", 5.0},
        ParseCase{"LeadingAndTrailingZeros", "007.50", 7.5}, ParseCase{"NearestDouble", "0.1", 0.1},
        ParseCase{"NegativeZero", "-0", -0.0}, ParseCase{"OverflowIsInfinity", "1e400", inf},
        ParseCase{"NegativeOverflow", "-1e400", -inf},
        ParseCase{"OverflowPastLeadingZeros", "0.000001e400", inf},
        ParseCase{"UnderflowIsZero", "1e-400", 0.0},
        ParseCase{"UnderflowPastDigits", "100000e-400", 0.0},
        ParseCase{"ExponentTooLongForALong", "1e99999999999999999999", inf},
        ParseCase{"WordInf", "inf", inf}, ParseCase{"WordInfinityNegative", "-Infinity", -inf},
        ParseCase{"WordInCapitalsWithBlanks", " +INF ", inf},
        ParseCase{"ZeroWithHugeExponent", "0e400", 0.0}),
    case_name);

// The whole text has to be a number, so a good start is not enough: "1e", "1.2.3" and "1 0" are
// refused although a number could be read from their beginning. The C library's `strtod` would
// also take "0x10" and "nan", so a parser resting on it has to rule those out itself. The point is
// the ASCII one, in any locale, and digits of other widths do not count.
INSTANTIATE_TEST_SUITE_P(NoNumbers, ParseFactor,
                         ::testing::Values(ParseCase{"Empty", "", std::nullopt},
                                           ParseCase{"BlanksOnly", "   ", std::nullopt},
                                           ParseCase{"Letters", "abc", std::nullopt},
                                           ParseCase{"DecimalComma", "2,5", std::nullopt},
                                           ParseCase{"FullWidthDigits", "２.５", std::nullopt},
                                           ParseCase{"FullWidthPoint", "2．5", std::nullopt},
                                           ParseCase{"PointAlone", ".", std::nullopt},
                                           ParseCase{"ExponentWithoutDigits", "1e", std::nullopt},
                                           ParseCase{"ExponentWithoutNumber", "e5", std::nullopt},
                                           ParseCase{"TwoPoints", "1.2.3", std::nullopt},
                                           ParseCase{"NotANumber", "nan", std::nullopt},
                                           ParseCase{"NegativeNotANumber", "-NaN", std::nullopt},
                                           ParseCase{"CutShortWord", "infinit", std::nullopt},
                                           ParseCase{"BlankInside", "1 0", std::nullopt},
                                           ParseCase{"TwoSigns", "--1", std::nullopt},
                                           ParseCase{"Underscore", "1_0", std::nullopt},
                                           ParseCase{"Hexadecimal", "0x10", std::nullopt},
                                           ParseCase{"ExponentSignOnly", "1e+", std::nullopt}),
                         case_name);

}  // namespace
