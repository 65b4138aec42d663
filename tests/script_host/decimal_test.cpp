/*
 * Pins down the arithmetic, rounding, comparison and text forms of Decimal, which keeps up to 38
 * digits. Operands enter as text through a parsing helper and results are mostly compared as text
 * again, so no binary floating point comes between a case and its expected digits. Arithmetic and
 * rounding run from parameter tables, the rest as single tests. Two kinds of failure are kept
 * apart throughout: an empty optional for input without a decimal answer, and a DecimalOverflow
 * exception for arithmetic or parsed text beyond 38 whole digits.
 */
#include "decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace pcsc1c::script {
namespace {

// Text that does not parse records a failure naming it and yields a default Decimal, so the test
// goes on instead of dereferencing an empty optional. Overflowing text throws out of Parse and is
// not handled here.
Decimal D(const char* text) {
  const std::optional<Decimal> d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// The result is compared with ToText, so it must be spelled the way Decimal prints: 100 * 1.15 is
// "115", without trailing zeros.
struct ArithmeticCase {
  const char* a;
  char op;
  const char* b;
  const char* result;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.a << ' ' << c.op << ' ' << c.b; }

class DecimalArithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(DecimalArithmetic, GivesTheExactDecimalResult) {
  const ArithmeticCase& c = GetParam();
  const Decimal a = D(c.a), b = D(c.b);
  Decimal r;
  switch (c.op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    // Divide and Remainder return an optional that is empty for a zero divisor. It is dereferenced
    // unchecked here, so a case in the table must not divide by zero.
    case '/': r = *Decimal::Divide(a, b); break;
    case '%': r = *Decimal::Remainder(a, b); break;
    // FAIL leaves the test body, so an unknown operator is not also reported as a wrong result.
    default: FAIL() << c.op;
  }
  EXPECT_EQ(r.ToText(), c.result);
}

// Digits are limited both in total and after the point. 1234567890123456789012345678901234567.8 +
// 0.05 needs 39 digits and ends in .85, so the tie rounds up to .9. The product 1e-19 * 5e-20 is
// 5e-39, half of the last of 38 places, and becomes 1e-38, while 1e-40 becomes 0. A remainder
// takes the sign of the dividend: -7 % 3 is -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalArithmetic,
    ::testing::Values(
        ArithmeticCase{"0.1", '+', "0.2", "0.3"}, ArithmeticCase{"1.10", '+', "2.205", "3.305"},
        ArithmeticCase{"0.3", '-', "0.1", "0.2"}, ArithmeticCase{"1", '-', "1.000001", "-0.000001"},
        ArithmeticCase{"-5", '+', "5", "0"}, ArithmeticCase{"1.1", '*', "1.1", "1.21"},
        ArithmeticCase{"-2.5", '*', "4", "-10"}, ArithmeticCase{"100", '*', "1.15", "115"},
        ArithmeticCase{"7", '/', "2", "3.5"}, ArithmeticCase{"-7", '/', "2", "-3.5"},
        ArithmeticCase{"1", '/', "3", "0.33333333333333333333333333333333333333"},
        ArithmeticCase{"2", '/', "3", "0.66666666666666666666666666666666666667"},
        ArithmeticCase{"1", '/', "8", "0.125"}, ArithmeticCase{"0.001", '/', "0.1", "0.01"},
        ArithmeticCase{"10000000000000000000", '/', "3", "3333333333333333333.3333333333333333333"},
        // Divisors wider than one limb take the long division.
        ArithmeticCase{"1", '/', "12345678901", "0.00000000008100000073053900658873130042"},
        ArithmeticCase{"98765432109876543210.5", '/', "12345678901234567",
                       "8000.0000729000012401505164830547388785"},
        ArithmeticCase{"-7", '/', "0.000000000003", "-2333333333333.3333333333333333333333333"},
        ArithmeticCase{"7", '%', "3", "1"}, ArithmeticCase{"-7", '%', "3", "-1"},
        ArithmeticCase{"7.5", '%', "2", "1.5"},
        // 38 digits are kept; the 39th rounds the 38th.
        ArithmeticCase{"99999999999999999999999999999999999999", '+', "0",
                       "99999999999999999999999999999999999999"},
        ArithmeticCase{"1234567890123456789012345678901234567.8", '+', "0.05",
                       "1234567890123456789012345678901234567.9"},
        ArithmeticCase{"123456789012345678.99", '+', "0.01", "123456789012345679"},
        ArithmeticCase{"0.00000000000000000001", '*', "0.00000000000000000001", "0"},
        ArithmeticCase{"0.0000000000000000001", '*', "0.00000000000000000005",
                       "0.00000000000000000000000000000000000001"}));

TEST(Decimal, ResultsBeyond38WholeDigitsOverflow) {
  const Decimal big = D("99999999999999999999999999999999999999");
  EXPECT_THROW(big + D("1"), DecimalOverflow);
  EXPECT_THROW(big * D("10"), DecimalOverflow);
  EXPECT_THROW(*Decimal::Divide(big, D("0.1")), DecimalOverflow);
  EXPECT_THROW(Decimal::Parse("100000000000000000000000000000000000000"), DecimalOverflow);
  EXPECT_FALSE(Decimal::Divide(big, Decimal()).has_value());
  EXPECT_FALSE(Decimal::Remainder(big, Decimal()).has_value());
}

// digits counts places after the point, and a negative count rounds to the left of it: 1250 at -2
// gives 1300. tieTowardZero matters for exact halves only, so 2.5 gives 2 but 2.51 still gives 3.
struct RoundCase {
  const char* value;
  int digits;
  bool tieTowardZero;
  const char* result;
};

class DecimalRounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(DecimalRounding, TiesGoAwayFromZeroUnlessAskedOtherwise) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(D(c.value).Rounded(c.digits, c.tieTowardZero).ToText(), c.result)
      << c.value << " to " << c.digits;
}

// 2.665 to 2.67 tells ties away from zero from ties to even, which would give 2.66. Asking for
// more places than the value has does not pad it: 1.5 at 3 stays 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalRounding,
    ::testing::Values(RoundCase{"2.675", 2, false, "2.68"}, RoundCase{"2.665", 2, false, "2.67"},
                      RoundCase{"-2.5", 0, false, "-3"}, RoundCase{"2.5", 0, true, "2"},
                      RoundCase{"2.51", 0, true, "3"}, RoundCase{"1250", -2, false, "1300"},
                      RoundCase{"1249.99", -2, false, "1200"}, RoundCase{"9.995", 2, false, "10"},
                      RoundCase{"0.4", 0, false, "0"}, RoundCase{"1.5", 3, false, "1.5"}));

TEST(Decimal, TruncatesTowardZero) {
  EXPECT_EQ(D("7.9").Truncated().ToText(), "7");
  EXPECT_EQ(D("-7.9").Truncated().ToText(), "-7");
  // Zero has no sign in print, even when it came from a negative value.
  EXPECT_EQ(D("-0.5").Truncated().ToText(), "0");
}

TEST(Decimal, ComparesByValueNotBySpelling) {
  EXPECT_EQ(D("2.50"), D("2.5"));
  EXPECT_TRUE(D("-3") < D("-2.9"));
  EXPECT_TRUE(D("0.1") < D("0.10000000000000000000000000000000000001"));
  EXPECT_EQ(Compare(D("-0"), D("0")), 0);
  // Both values exceed the int64 range and round to the same double, so only a comparison of all
  // digits tells them apart.
  EXPECT_EQ(Compare(D("12345678901234567890"), D("12345678901234567889")), 1);
}

TEST(Decimal, ParsesOnlyPlainDecimals) {
  for (const char* bad : {"", "-", ".", "1,5", "1.2.3", "1e5x", "abc", "1 2"}) {
    EXPECT_FALSE(Decimal::Parse(bad).has_value()) << bad;
  }
  EXPECT_EQ(D("-0.50").ToText(), "-0.5");
  EXPECT_EQ(D("+7").ToText(), "7");
  EXPECT_EQ(D(".5").ToText(), "0.5");
  EXPECT_EQ(D("1.5e3").ToText(), "1500");
  EXPECT_EQ(D("25e-3").ToText(), "0.025");
  // The comma is a choice for output only; Parse refuses "1,5" above.
  EXPECT_EQ(D("0.5").ToText(","), "0,5");
  EXPECT_EQ(D("1234.5").Digits(), "12345");
  EXPECT_EQ(D("1234.5").scale(), 1);
}

// The C library's locale must not change how a number reads or prints.
TEST(Decimal, IgnoresTheCLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the returned string, so the name is copied before the
  // locale changes.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") == nullptr) GTEST_SKIP() << "no ru_RU.UTF-8";
  EXPECT_EQ(D("0.5").ToText(), "0.5");
  EXPECT_EQ(D("1234.56").ToDouble(), 1234.56);
  EXPECT_EQ(Decimal::FromDouble(0.5)->ToText(), "0.5");
  // The locale belongs to the whole process and would leak into later tests. EXPECT_EQ does not
  // leave the body, so this line is reached after a mismatch too.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Decimal, CrossesToAndFromDoubles) {
  EXPECT_EQ(Decimal::FromDouble(0.1)->ToText(), "0.1");
  // The digits are the shortest that read back as the same double, 16 of them here, not the exact
  // binary expansion.
  EXPECT_EQ(Decimal::FromDouble(1.0 / 3.0)->ToText(), "0.3333333333333333");
  EXPECT_EQ(Decimal::FromDouble(1e21)->ToText(), "1000000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(-2.5e-7)->ToText(), "-0.00000025");
  // Too small a double rounds to zero, while one too large gives an empty optional rather than the
  // exception that arithmetic throws.
  EXPECT_EQ(Decimal::FromDouble(1e-300)->ToText(), "0");
  EXPECT_FALSE(Decimal::FromDouble(1e300).has_value());
  EXPECT_FALSE(Decimal::FromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_FALSE(Decimal::FromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(D("1234.56").ToDouble(), 1234.56);
  // The lowest int64 has no positive counterpart in int64, so a conversion that simply negates it
  // would overflow.
  EXPECT_EQ(Decimal::Of(std::numeric_limits<std::int64_t>::min()).ToText(), "-9223372036854775808");
  EXPECT_EQ(Decimal::Of(std::numeric_limits<std::int64_t>::min()).ToInt64(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(D("9223372036854775808").ToInt64().has_value());
  // A fraction is refused, not cut off.
  EXPECT_FALSE(D("1.5").ToInt64().has_value());
}

}  // namespace
}  // namespace pcsc1c::script
