#pragma once
// Both directions of one ANSI code page as lookup tables. The platform's
// converter fills them once per page (charset_iconv.cpp, charset_win.cpp);
// the conversions themselves are shared (charset.cpp).
#include <array>
#include <cstdint>

namespace pcsc1c {

struct CodePageTables {
  static constexpr std::uint16_t kUnmapped = 0xFFFF;
  // Byte -> UTF-16 unit; a byte the page leaves undefined keeps its value.
  std::array<char16_t, 256> decode{};
  // UTF-16 unit -> byte, kUnmapped where the page has no such character.
  std::array<std::uint16_t, 0x10000> encode{};
};

// Fills `tables` (encode already all kUnmapped) from the platform's
// converter. Throws std::bad_alloc when the platform has no tables for the
// page: the host is told that as the out-of-memory failure of a conversion.
void LoadCodePageTables(std::uint32_t codePage, CodePageTables& tables);

}  // namespace pcsc1c
