#include <windows.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "components/charset.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kDefaultChar = '?';
constexpr std::uint32_t kFirstCodePage = 1250;
constexpr std::uint32_t kLastCodePage = 1258;

// Both directions of one code page, taken from the system's tables once.
class CodePage {
 public:
  explicit CodePage(std::uint32_t number) {
    encode_.fill(kUnmapped);
    for (int b = 0; b < 256; ++b) {
      const char in = static_cast<char>(b);
      wchar_t out[2] = {};
      const int n = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
      decode_[static_cast<std::size_t>(b)] =
          n == 1 ? static_cast<char16_t>(out[0]) : static_cast<char16_t>(b);
    }
    // Every character the page has, exactly: no best-fit replacements
    // (which would turn a Latin letter with a mark into the bare letter).
    std::vector<wchar_t> units(0x10000);
    for (std::size_t u = 0; u < units.size(); ++u) {
      const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
      units[u] = static_cast<wchar_t>(surrogate || u == 0 ? 1 : u);
    }
    std::vector<char> bytes(units.size());
    const char defaultChar = static_cast<char>(kDefaultChar);
    const int n = WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, units.data(),
                                      static_cast<int>(units.size()), bytes.data(),
                                      static_cast<int>(bytes.size()), &defaultChar, nullptr);
    // Without the page's tables nothing can be converted, which the host
    // is told as the out-of-memory failure of a conversion.
    if (n != static_cast<int>(units.size())) throw std::bad_alloc();
    for (std::size_t u = 1; u < units.size(); ++u) {
      const auto b = static_cast<std::uint8_t>(bytes[u]);
      if (b != kDefaultChar || u == kDefaultChar) encode_[u] = b;
    }
    encode_[0] = 0;
    // A byte the page leaves undefined decodes to its own value; it encodes back.
    for (int b = 0; b < 256; ++b) {
      const char16_t unit = decode_[static_cast<std::size_t>(b)];
      if (encode_[unit] == kUnmapped) encode_[unit] = static_cast<std::uint16_t>(b);
    }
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
    // A pair is one character, and no ANSI page has it.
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
