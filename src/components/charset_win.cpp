#include <windows.h>

#include <new>
#include <vector>

#include "components/code_page_tables.h"

namespace pcsc1c {

void LoadCodePageTables(std::uint32_t codePage, CodePageTables& tables) {
  constexpr std::uint8_t kDefaultChar = '?';
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    wchar_t out[2] = {};
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
    tables.decode[static_cast<std::size_t>(b)] =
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
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units.data(),
                                    static_cast<int>(units.size()), bytes.data(),
                                    static_cast<int>(bytes.size()), &defaultChar, nullptr);
  if (n != static_cast<int>(units.size())) throw std::bad_alloc();
  for (std::size_t u = 1; u < units.size(); ++u) {
    const auto b = static_cast<std::uint8_t>(bytes[u]);
    if (b != kDefaultChar || u == kDefaultChar) tables.encode[u] = b;
  }
  tables.encode[0] = 0;
  // A byte the page leaves undefined decodes to its own value; it encodes back.
  for (int b = 0; b < 256; ++b) {
    const char16_t unit = tables.decode[static_cast<std::size_t>(b)];
    if (tables.encode[unit] == CodePageTables::kUnmapped) {
      tables.encode[unit] = static_cast<std::uint16_t>(b);
    }
  }
}

}  // namespace pcsc1c
