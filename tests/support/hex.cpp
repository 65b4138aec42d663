/*
 * Converts hex text to bytes and back for the tests: FromHex pairs up digits across spaces and
 * throws rather than return a partial value, and both ToHex forms share one loop, the pointer form
 * by wrapping its arguments in a span.
 */
#include "support/hex.h"

#include <stdexcept>

namespace pcsc1c::testing {
namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> FromHex(std::string_view text) {
  std::vector<std::uint8_t> out;
  // -1 means no first digit is waiting. Nibble gives 0 to 15 for a digit, so "0 A1 B" pairs up as
  // 0A and 1B.
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    const int low = Nibble(c);
    if (low < 0) throw std::invalid_argument("not hex text: \"" + std::string(text) + "\"");
    if (high < 0) {
      high = low;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | low));
      high = -1;
    }
  }
  if (high >= 0) {
    throw std::invalid_argument("odd number of hex digits: \"" + std::string(text) + "\"");
  }
  return out;
}

std::string ToHex(std::span<const std::uint8_t> bytes, std::string_view separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += separator;
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t length, std::string_view separator) {
  return ToHex(std::span<const std::uint8_t>(data, length), separator);
}

}  // namespace pcsc1c::testing
