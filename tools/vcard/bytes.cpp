/*
 * Converts between byte strings and hex text. ParseHex collects digits in pairs and throws on bad
 * input, while ToHex writes two digits per byte.
 */
#include "vcard/bytes.h"

#include <stdexcept>

namespace pcsc1c::vcard {
namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Bytes ParseHex(std::string_view text) {
  Bytes out;
  // Holds the first digit of a pair, or -1 between pairs. Separators do not touch it, so "3 B"
  // still reads as the single byte 3B.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    const int n = Nibble(c);
    if (n < 0) {
      throw std::invalid_argument("not a hex string: \"" + std::string(text) + "\"");
    }
    if (high < 0) {
      high = n;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | n));
      high = -1;
    }
  }
  // A digit still waiting here has no partner: "3B8" would otherwise lose its 8.
  if (high >= 0) {
    throw std::invalid_argument("odd number of hex digits: \"" + std::string(text) + "\"");
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace pcsc1c::vcard
