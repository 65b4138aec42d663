#include <iconv.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/code_page.h"
#include "components/charset.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kDefaultChar = '?';
constexpr std::uint32_t kFirstCodePage = 1250;
constexpr std::uint32_t kLastCodePage = 1258;

// Both directions of one code page, taken from iconv once.
class CodePage {
 public:
  explicit CodePage(std::uint32_t number) {
    const std::string name = "CP" + std::to_string(number);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    // Without the platform's tables nothing can be converted, which the
    // host is told as the out-of-memory failure of a conversion.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
    encode_.fill(kUnmapped);
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[8] = {};
      char* inp = &in;
      char* outp = reinterpret_cast<char*>(out);
      std::size_t inLeft = 1;
      std::size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
      // 1255 and 1258 hold a base letter back in case a combining mark
      // follows; the flush gives it out.
      ok = ok && iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1);
      ok = ok && sizeof out - outLeft == 2;
      const char16_t unit =
          ok ? static_cast<char16_t>(out[0] | out[1] << 8) : static_cast<char16_t>(b);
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

// Built on first use only: most processes never need more than one page.
struct PageSlot {
  std::atomic<const CodePage*> ready{nullptr};
  std::unique_ptr<CodePage> owner;
};

const CodePage& PageFor(std::uint32_t codePage) {
  static PageSlot slots[kLastCodePage - kFirstCodePage + 1];
  static std::mutex building;
  if (codePage < kFirstCodePage || codePage > kLastCodePage) codePage = kWesternCodePage;
  PageSlot& slot = slots[codePage - kFirstCodePage];
  if (const CodePage* page = slot.ready.load(std::memory_order_acquire)) return *page;
  // A failed build leaves the slot empty, and the next call tries again.
  std::lock_guard guard(building);
  if (!slot.owner) {
    slot.owner = std::make_unique<CodePage>(codePage);
    slot.ready.store(slot.owner.get(), std::memory_order_release);
  }
  return *slot.owner;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Bytes EncodeAnsi(std::u16string_view text, std::uint32_t codePage) {
  const CodePage& page = PageFor(codePage);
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

std::u16string DecodeAnsi(const std::uint8_t* data, std::size_t length, std::uint32_t codePage) {
  const CodePage& page = PageFor(codePage);
  std::u16string out(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = page.Decode(data[i]);
  return out;
}

}  // namespace pcsc1c
