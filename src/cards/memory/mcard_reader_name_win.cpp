#include <windows.h>

#include "cards/memory/mcard_reader_name.h"
#include "cards/memory/memory_reader.h"
#include "common/code_page.h"
#include "errors/exceptions.h"

namespace pcsc1c {

// The library opens the reader through the narrow WinSCard functions, which
// take names in the thread's ANSI code page.
std::string MCardReaderName(std::u16string_view name) {
  if (name.find(u'\0') != std::u16string_view::npos) {
    throw CCodedException(CodedError::InvalidParameter, kMemoryCardSource);
  }
  if (name.empty()) return {};
  const UINT codePage = ThreadAnsiCodePage();
  const auto* wide = reinterpret_cast<const wchar_t*>(name.data());
  const int units = static_cast<int>(name.size());
  const int size = WideCharToMultiByte(codePage, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide, units, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace pcsc1c
