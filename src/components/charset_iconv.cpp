#include "components/charset.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace pcsc1c {

namespace {

constexpr std::uint8_t kDefaultChar = '?';

// Both directions of one code page, taken from iconv once.
class CodePage {
 public:
  explicit CodePage(const char* name) {
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + name);
    }
    encode_.fill(kUnmapped);
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[4] = {};
      char* inp = &in;
      char* outp = reinterpret_cast<char*>(out);
      std::size_t inLeft = 1;
      std::size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
                      outLeft == 2;
      const char16_t unit = ok ? static_cast<char16_t>(out[0] | out[1] << 8)
                               : static_cast<char16_t>(b);
      decode_[static_cast<std::size_t>(b)] = unit;
      if (encode_[unit] == kUnmapped) encode_[unit] = static_cast<std::uint16_t>(b);
    }
    iconv_close(cd);
  }

  char16_t Decode(std::uint8_t byte) const { return decode_[byte]; }
  std::uint8_t Encode(char16_t unit) const {
    const std::uint16_t b = encode_[unit];
    return b == kUnmapped ? kDefaultChar : static_cast<std::uint8_t>(b);
  }

 private:
  static constexpr std::uint16_t kUnmapped = 0xFFFF;
  std::array<char16_t, 256> decode_{};
  std::array<std::uint16_t, 0x10000> encode_{};
};

const CodePage& PageFor(Language language) {
  static const auto cyrillic = std::make_unique<CodePage>("CP1251");
  static const auto western = std::make_unique<CodePage>("CP1252");
  return language == Language::Russian ? *cyrillic : *western;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Bytes EncodeAnsi(std::u16string_view text, Language language) {
  const CodePage& page = PageFor(language);
  Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out.push_back(kDefaultChar);
      ++i;
      continue;
    }
    out.push_back(page.Encode(text[i]));
  }
  return out;
}

std::u16string DecodeAnsi(const std::uint8_t* data, std::size_t length, Language language) {
  const CodePage& page = PageFor(language);
  std::u16string out(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = page.Decode(data[i]);
  return out;
}

}  // namespace pcsc1c
