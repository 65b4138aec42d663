#include <windows.h>

#include "common/code_page.h"
#include "common/thread_locale.h"

namespace pcsc1c {

std::uint32_t ThreadAnsiCodePage() {
  if (const std::string* name = ThreadLocaleOverride()) return AnsiCodePageOfLocale(*name);
  DWORD codePage = 0;
  const int read =
      GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t));
  // Locales without an ANSI code page of their own (Unicode-only ones) report 0.
  return read == 0 || codePage == 0 ? kWesternCodePage : codePage;
}

}  // namespace pcsc1c
