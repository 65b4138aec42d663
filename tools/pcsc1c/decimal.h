#pragma once
// The script's numbers, decimal as 1C keeps them: 0.1 + 0.2 is 0.3 and
// money keeps its cents. A number holds up to 38 significant digits, up to
// 38 of them after the point; every result is rounded half away from zero
// to what fits, a quotient too. Text goes in and out without the C
// library, so no locale changes how a literal reads.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pcsc1c::script {

// A result whose whole part needs more than 38 digits.
class DecimalOverflow : public std::range_error {
 public:
  DecimalOverflow() : std::range_error("number out of range") {}
};

class Decimal {
 public:
  static constexpr int kDigits = 38;

  Decimal() = default;
  static Decimal Of(std::int64_t value);
  // Digits with an optional sign, point and fraction ("-12.50"); nullopt
  // for anything else. Throws DecimalOverflow for more than 38 whole digits.
  static std::optional<Decimal> Parse(std::string_view text);
  // The shortest decimal that reads back as the same double; nullopt for
  // infinities, NaN and magnitudes beyond 38 digits.
  static std::optional<Decimal> FromDouble(double value);

  bool IsZero() const;
  bool IsNegative() const { return negative_; }
  bool IsWhole() const { return scale_ == 0; }
  // Digits after the point; trailing zeros never count.
  int scale() const { return scale_; }
  std::optional<std::int64_t> ToInt64() const;  // whole and in range
  double ToDouble() const;
  // Plain decimal notation with `point` between the whole part and the
  // fraction: "-1234.5".
  std::string ToText(std::string_view point = ".") const;
  // The magnitude's digits with no point or sign: 1234.5 gives "12345".
  std::string Digits() const;

  Decimal operator-() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b) { return a + -b; }
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Null for a zero divisor.
  static std::optional<Decimal> Divide(const Decimal& a, const Decimal& b);
  // What is left of a after taking out whole b's; the sign is a's.
  static std::optional<Decimal> Remainder(const Decimal& a, const Decimal& b);

  // The whole part, toward zero.
  Decimal Truncated() const;
  // To `digits` places after the point (before it when negative); a tie
  // goes away from zero, or toward it with `tieTowardZero`.
  Decimal Rounded(int digits, bool tieTowardZero = false) const;

  friend int Compare(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
  friend bool operator<(const Decimal& a, const Decimal& b) { return Compare(a, b) < 0; }

  // A wide unsigned integer in 32-bit limbs, least significant first: wide
  // enough for two 38-digit coefficients multiplied, or one scaled up for
  // a quotient of 39 digits.
  using Wide = std::array<std::uint32_t, 14>;

 private:
  // coefficient / 10^scale, brought to 38 digits; throws DecimalOverflow.
  static Decimal Reduce(Wide coefficient, int scale, bool negative);

  Wide coefficient_{};
  int scale_ = 0;
  bool negative_ = false;
};

}  // namespace pcsc1c::script
