/*
 * Fills both tables of one code page by decoding the 256 byte values through iconv one at a time.
 */
#include <iconv.h>

#include <new>
#include <string>

#include "components/code_page_tables.h"

namespace pcsc1c {

void LoadCodePageTables(std::uint32_t codePage, CodePageTables& tables) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::bad_alloc();
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // Returns the descriptor to its initial state, so nothing left from one byte affects the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1);
    // 1255 and 1258 hold a base letter back in case a combining mark
    // follows; the flush gives it out.
    ok = ok && iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1);
    // A result other than exactly one UTF-16 unit counts as undefined.
    ok = ok && sizeof out - outLeft == 2;
    // Low byte first: AC 20 gives 0x20AC.
    const char16_t unit =
        ok ? static_cast<char16_t>(out[0] | out[1] << 8) : static_cast<char16_t>(b);
    tables.decode[static_cast<std::size_t>(b)] = unit;
    // If two bytes decode to the same unit, the lower one keeps the entry.
    if (tables.encode[unit] == CodePageTables::kUnmapped) {
      tables.encode[unit] = static_cast<std::uint16_t>(b);
    }
  }
  iconv_close(cd);
}

}  // namespace pcsc1c
