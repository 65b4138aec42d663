/*
 * Does exact decimal arithmetic on a value held as a sign, a whole coefficient and a scale,
 * meaning coefficient / 10^scale. The coefficient is a fixed array of 32-bit limbs, lowest first,
 * and the helpers on Wide do its long arithmetic. Operations bring their operands to one scale
 * where needed, work on the bare coefficients and hand the raw result to Reduce, which rounds it
 * and brings it to one normal form. Comparison and integer conversion rely on that form. Results
 * that do not fit throw DecimalOverflow, while a zero divisor gives null.
 */
#include "decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace pcsc1c::script {

namespace {

using Wide = Decimal::Wide;
constexpr std::size_t kLimbs = std::tuple_size_v<Wide>;
// Literals and doubles with more digits than this are out of reach anyway;
// the bound keeps every intermediate inside Wide.
constexpr std::size_t kMaxInputDigits = 100;

bool WideIsZero(const Wide& w) {
  return std::all_of(w.begin(), w.end(), [](std::uint32_t limb) { return limb == 0; });
}

// The lowest limb is stored first, so the comparison runs from the end down to the first
// difference.
int CompareWide(const Wide& a, const Wide& b) {
  for (std::size_t i = kLimbs; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Wide FromU64(std::uint64_t value) {
  Wide w{};
  w[0] = static_cast<std::uint32_t>(value);
  w[1] = static_cast<std::uint32_t>(value >> 32);
  return w;
}

// w = w * factor + add, in place. The product of two 32-bit numbers plus a 32-bit carry still fits
// 64 bits. On overflow `w` has already been overwritten when the exception leaves.
void MulSmall(Wide& w, std::uint32_t factor, std::uint32_t add = 0) {
  std::uint64_t carry = add;
  for (std::uint32_t& limb : w) {
    const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) throw DecimalOverflow();
}

// Divides in place and returns the remainder; the divisor must not be zero. As `rest` stays below
// the divisor, each partial quotient fits one limb.
std::uint32_t DivSmall(Wide& w, std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (std::size_t i = kLimbs; i-- > 0;) {
    const std::uint64_t part = (rest << 32) | w[i];
    w[i] = static_cast<std::uint32_t>(part / divisor);
    rest = part % divisor;
  }
  return static_cast<std::uint32_t>(rest);
}

void Add(Wide& a, const Wide& b) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::uint64_t sum = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
    a[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry != 0) throw DecimalOverflow();
}

// a -= b, with a >= b.
void Subtract(Wide& a, const Wide& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < kLimbs; ++i) {
    // Kept in 64 bits, since a full limb plus the borrow reaches 2^32.
    const std::uint64_t take = static_cast<std::uint64_t>(b[i]) + borrow;
    borrow = a[i] < take ? 1 : 0;
    // The borrow sets bit 32, which lends 2^32 to this limb: 0 - 1 becomes 0xFFFFFFFF with a
    // borrow from the next.
    a[i] = static_cast<std::uint32_t>((static_cast<std::uint64_t>(a[i]) | (borrow << 32)) - take);
  }
}

Wide Multiply(const Wide& a, const Wide& b) {
  // Double length holds any product, so overflow is judged once at the end by whether the upper
  // half is zero.
  std::array<std::uint64_t, kLimbs * 2> wide{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    if (a[i] == 0) continue;
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < kLimbs; ++j) {
      // Cannot overflow: the largest product plus two full 32-bit values is exactly 2^64 - 1.
      const std::uint64_t cell = wide[i + j] + static_cast<std::uint64_t>(a[i]) * b[j] + carry;
      wide[i + j] = cell & 0xFFFFFFFFu;
      carry = cell >> 32;
    }
    wide[i + kLimbs] += carry;
  }
  Wide product{};
  for (std::size_t i = 0; i < kLimbs * 2; ++i) {
    if (i < kLimbs) {
      product[i] = static_cast<std::uint32_t>(wide[i]);
    } else if (wide[i] != 0) {
      throw DecimalOverflow();
    }
  }
  return product;
}

void ScaleUp(Wide& w, int places) {
  for (int i = 0; i < places; ++i) MulSmall(w, 10);
}

Wide Pow10(int places) {
  Wide w = FromU64(1);
  ScaleUp(w, places);
  return w;
}

// Limbs in use: one past the highest that is not zero.
std::size_t Used(const Wide& w) {
  std::size_t n = kLimbs;
  while (n > 0 && w[n - 1] == 0) --n;
  return n;
}

// Bit by bit from a's highest limb: the values are a few hundred bits at
// most, and a divisor that fits one limb takes the short way.
void DivMod(const Wide& a, const Wide& b, Wide& quotient, Wide& rest) {
  // `b` must not be zero; the callers test for it or pass a power of ten.
  if (Used(b) <= 1) {
    quotient = a;
    rest = FromU64(DivSmall(quotient, b[0]));
    return;
  }
  quotient = Wide{};
  rest = Wide{};
  for (std::size_t bit = Used(a) * 32; bit-- > 0;) {
    // Shifts the next bit of `a` into `rest` from below. `rest` was smaller than `b` before, so at
    // most one subtraction brings it back under, and that subtraction is the quotient bit.
    std::uint32_t carry = (a[bit / 32] >> (bit % 32)) & 1u;
    for (std::uint32_t& limb : rest) {
      const std::uint32_t out = limb >> 31;
      limb = (limb << 1) | carry;
      carry = out;
    }
    if (CompareWide(rest, b) >= 0) {
      Subtract(rest, b);
      quotient[bit / 32] |= 1u << (bit % 32);
    }
  }
}

std::string DecimalDigits(Wide w) {
  if (WideIsZero(w)) return "0";
  std::string digits;
  while (!WideIsZero(w)) {
    // Nine digits per division, lowest first. Every chunk is written with its zeros, since those
    // inside the number count: 1000000007 yields 7 and then 1. The surplus zeros of the top chunk
    // are removed before the reversal.
    std::uint32_t chunk = DivSmall(w, 1000000000u);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

int DigitCount(Wide w) {
  int digits = 0;
  // Here the value has at least ten digits, so each division removes exactly nine.
  while (Used(w) > 1 || w[0] >= 1000000000u) {
    DivSmall(w, 1000000000u);
    digits += 9;
  }
  for (std::uint32_t rest = w[0]; rest != 0; rest /= 10) ++digits;
  return digits == 0 ? 1 : digits;
}

// w / 10^places, a tie going away from zero or, asked so, toward it.
Wide DropDigits(const Wide& w, int places, bool tieTowardZero) {
  if (places <= 0) return w;
  // With fewer digits than `places` the value is below a tenth of the unit and rounds to zero.
  // With equally many it may still round up: 7 with one place dropped gives 1.
  if (places > DigitCount(w)) return Wide{};
  const Wide unit = Pow10(places);
  Wide quotient, rest;
  DivMod(w, unit, quotient, rest);
  // Compares twice the remainder with the unit to find a tie without fractions. For 25 and one
  // place the remainder is 5 and 10 equals 10, so the result is 3, or 2 when ties go toward zero.
  Wide twice = rest;
  MulSmall(twice, 2);
  const int tie = CompareWide(twice, unit);
  if (tie > 0 || (tie == 0 && !tieTowardZero)) Add(quotient, FromU64(1));
  return quotient;
}

}  // namespace

Decimal Decimal::Reduce(Wide coefficient, int scale, bool negative) {
  // A negative scale stands for trailing zeros: 13 at scale -2 becomes 1300 at scale 0.
  if (scale < 0) {
    ScaleUp(coefficient, -scale);
    scale = 0;
  }
  const int digits = DigitCount(coefficient);
  // Drops enough to satisfy both limits, on places and on total digits, but never digits before
  // the point. With a kDigits of 4, 123.456 would drop two places and become 123.5.
  const int drop = std::min(scale, std::max({scale - kDigits, digits - kDigits, 0}));
  coefficient = DropDigits(coefficient, drop, false);
  scale -= drop;
  // Rounding up may have carried into a new digit, which ends in zero.
  while (scale > 0 && !WideIsZero(coefficient)) {
    // Works on a copy because DivSmall changes its operand even when a remainder shows that the
    // digit must stay. 1.50 ends as 15 at scale 1.
    Wide shorter = coefficient;
    if (DivSmall(shorter, 10) != 0) break;
    coefficient = shorter;
    --scale;
  }
  // Digits before the point cannot be rounded away, so too many of them are an overflow.
  if (DigitCount(coefficient) - scale > kDigits) throw DecimalOverflow();
  Decimal d;
  d.coefficient_ = coefficient;
  // Zero has scale 0 and no sign, so there is just one zero and Compare may decide by sign first.
  d.scale_ = WideIsZero(coefficient) ? 0 : scale;
  d.negative_ = negative && !WideIsZero(coefficient);
  return d;
}

Decimal Decimal::Of(std::int64_t value) {
  const bool negative = value < 0;
  // Negates in unsigned arithmetic, as the magnitude of the smallest int64 does not fit a signed
  // one.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  return Reduce(FromU64(magnitude), 0, negative);
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  Wide coefficient{};
  int scale = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    // Leading zeros do not count toward the limit, on either side of the point; those after it
    // still raise the scale.
    if (digits != 0 || c != '0') ++digits;
    if (digits > kMaxInputDigits) throw DecimalOverflow();
    MulSmall(coefficient, 10, static_cast<std::uint32_t>(c - '0'));
    if (point) ++scale;
  }
  // The last character read must be a digit: ".5" is accepted, while "", "-" and "5." are not.
  const bool anyDigit = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
  if (!anyDigit) return std::nullopt;
  // A double's text may come with an exponent.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    int exponent = 0;
    const char* from = text.data() + i + 1;
    // std::from_chars accepts no plus sign, which std::to_chars writes in exponents such as 1e+20.
    if (from != text.data() + text.size() && *from == '+') ++from;
    const auto [end, error] = std::from_chars(from, text.data() + text.size(), exponent);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (exponent > kDigits * 2) throw DecimalOverflow();
    // A coefficient of limited length moved this far down lies below the last place Reduce keeps,
    // so the long scaling is skipped.
    if (exponent < -(kDigits * 2 + static_cast<int>(kMaxInputDigits))) return Decimal();
    // 1.5e3 is 15 at scale 1 - 3 = -2, which Reduce turns into 1500.
    scale -= exponent;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;
  return Reduce(coefficient, scale, negative);
}

std::optional<Decimal> Decimal::FromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  // Writes the shortest text that reads back as the same double, so 0.1 becomes 0.1 and not its
  // long binary expansion.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  try {
    return Parse(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  } catch (const DecimalOverflow&) {
    return std::nullopt;
  }
}

bool Decimal::IsZero() const { return WideIsZero(coefficient_); }

std::optional<std::int64_t> Decimal::ToInt64() const {
  // Reduce strips zeros after the point, so a scale left over means a real fraction. Nineteen
  // digits stay below 2^64, so the two lowest limbs hold the whole value.
  if (scale_ != 0 || DigitCount(coefficient_) > 19) return std::nullopt;
  const std::uint64_t magnitude =
      (static_cast<std::uint64_t>(coefficient_[1]) << 32) | coefficient_[0];
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive one.
  if (magnitude > limit + (negative_ ? 1 : 0)) return std::nullopt;
  if (negative_) return static_cast<std::int64_t>(~magnitude + 1);
  return static_cast<std::int64_t>(magnitude);
}

double Decimal::ToDouble() const {
  const std::string text = ToText();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string Decimal::Digits() const { return DecimalDigits(coefficient_); }

std::string Decimal::ToText(std::string_view point) const {
  std::string digits = Digits();
  const auto scale = static_cast<std::size_t>(scale_);
  // Ensures a digit before the point: 5 at scale 3 is padded to "0005" and printed as 0.005.
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string text = negative_ ? "-" : "";
  text += digits.substr(0, digits.size() - scale);
  if (scale != 0) {
    text += point;
    text += digits.substr(digits.size() - scale);
  }
  return text;
}

Decimal Decimal::operator-() const {
  Decimal d = *this;
  d.negative_ = !negative_ && !IsZero();
  return d;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  // Scaling the shorter fraction up loses nothing: 1.5 + 0.25 is 150 + 25 at scale 2, so 1.75.
  const int scale = std::max(a.scale_, b.scale_);
  Wide x = a.coefficient_, y = b.coefficient_;
  ScaleUp(x, scale - a.scale_);
  ScaleUp(y, scale - b.scale_);
  if (a.negative_ == b.negative_) {
    Add(x, y);
    return Decimal::Reduce(x, scale, a.negative_);
  }
  // With unlike signs the smaller magnitude is taken from the larger, as Subtract requires, and
  // the larger one gives the sign.
  if (CompareWide(x, y) >= 0) {
    Subtract(x, y);
    return Decimal::Reduce(x, scale, a.negative_);
  }
  Subtract(y, x);
  return Decimal::Reduce(y, scale, b.negative_);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  // Coefficients multiply and scales add: 1.5 * 0.25 is 375 at scale 3. Rounding comes only after
  // the full product.
  return Decimal::Reduce(Multiply(a.coefficient_, b.coefficient_), a.scale_ + b.scale_,
                         a.negative_ != b.negative_);
}

std::optional<Decimal> Decimal::Divide(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return std::nullopt;
  // One digit more than kept, so the rounding in Reduce sees it; the
  // truncated rest only matters for that digit being 5 or not below it.
  constexpr int kScale = kDigits + 1;
  Wide numerator = a.coefficient_;
  // Scales the numerator so that the whole quotient has exactly kScale places. With a kScale of 3,
  // 1 / 0.5 would be 10000 / 5 = 2000, so 2.
  ScaleUp(numerator, kScale - a.scale_ + b.scale_);
  Wide quotient, rest;
  DivMod(numerator, b.coefficient_, quotient, rest);
  return Reduce(quotient, kScale, a.negative_ != b.negative_);
}

std::optional<Decimal> Decimal::Remainder(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) return std::nullopt;
  const int scale = std::max(a.scale_, b.scale_);
  Wide x = a.coefficient_, y = b.coefficient_;
  ScaleUp(x, scale - a.scale_);
  ScaleUp(y, scale - b.scale_);
  Wide quotient, rest;
  DivMod(x, y, quotient, rest);
  // The remainder takes the sign of the dividend: -7.5 by 2 is 75 mod 20 = 15 at scale 1, so -1.5.
  return Reduce(rest, scale, a.negative_);
}

// Cuts toward zero: -2.7 gives -2, and -0.5 gives a zero without sign.
Decimal Decimal::Truncated() const {
  Wide quotient, rest;
  DivMod(coefficient_, Pow10(scale_), quotient, rest);
  return Reduce(quotient, 0, negative_);
}

Decimal Decimal::Rounded(int digits, bool tieTowardZero) const {
  digits = std::clamp(digits, -kDigits, kDigits);
  if (digits >= scale_) return *this;
  // Negative `digits` round before the point: 1250 with -2 leaves 13 at scale -2, which Reduce
  // writes as 1300.
  const Wide kept = DropDigits(coefficient_, scale_ - digits, tieTowardZero);
  return Reduce(kept, digits, negative_);
}

int Compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  const int scale = std::max(a.scale_, b.scale_);
  Wide x = a.coefficient_, y = b.coefficient_;
  ScaleUp(x, scale - a.scale_);
  ScaleUp(y, scale - b.scale_);
  const int order = CompareWide(x, y);
  // Between two negative numbers the larger magnitude is the smaller value.
  return a.negative_ ? -order : order;
}

}  // namespace pcsc1c::script
