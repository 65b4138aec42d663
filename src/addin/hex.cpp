#include "addin/hex.h"

#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

int Nibble(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

[[noreturn]] void Invalid() { throw CCodedException(CodedError::InvalidParameter, u"Hex2Bin"); }

void Decode(std::u16string_view text, std::uint8_t* out) {
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = Nibble(text[i]);
    const int lo = Nibble(text[i + 1]);
    if (hi < 0 || lo < 0) Invalid();
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
}

void CheckShape(std::u16string_view text, std::ptrdiff_t expected) {
  const auto decoded = static_cast<std::ptrdiff_t>(text.size() / 2);
  if (expected != kAnyLength && expected != decoded) Invalid();
  if (text.size() % 2 != 0) Invalid();
}

}  // namespace

Bytes Hex2Bin(std::u16string_view text, std::ptrdiff_t expected) {
  CheckShape(text, expected);
  Bytes out(text.size() / 2);
  Decode(text, out.data());
  return out;
}

void Hex2Bin(std::u16string_view text, std::uint8_t* out, std::size_t length) {
  CheckShape(text, static_cast<std::ptrdiff_t>(length));
  Decode(text, out);
}

std::u16string Bin2Hex(const std::uint8_t* data, std::size_t length) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out(length * 2, u'0');
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace pcsc1c
