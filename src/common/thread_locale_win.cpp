#include <windows.h>

#include <string>

#include "common/thread_locale.h"

namespace pcsc1c {

// A Windows thread has one locale for every category. Its name is given in
// the POSIX form ("ru_RU"), which the shared code reads.
std::string ThreadLocaleName(LocaleCategory /*category*/) {
  if (const std::string* name = ThreadLocaleOverride()) return *name;
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(GetThreadLocale(), name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
  std::string out;
  for (const wchar_t* c = name; *c != L'\0'; ++c) {
    // Locale names are ASCII.
    out.push_back(*c == L'-' ? '_' : static_cast<char>(*c));
  }
  return out;
}

}  // namespace pcsc1c
