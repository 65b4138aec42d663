#include <windows.h>

#include <cstdint>

#include "common/thread_locale.h"
#include "errors/language.h"

namespace pcsc1c {

Language ThreadLanguage() {
  if (const std::string* name = ThreadLocaleOverride()) {
    return IsRussianLocaleName(name->c_str()) ? Language::Russian : Language::English;
  }
  const LANGID language = LANGIDFROMLCID(GetThreadLocale());
  return PRIMARYLANGID(language) == LANG_RUSSIAN ? Language::Russian : Language::English;
}

// The locale identifier is stored as an integer inside the pointer, which must never be
// dereferenced.
ScopedSystemLocale::ScopedSystemLocale()
    : previous_(reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetThreadLocale()))) {
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
}

ScopedSystemLocale::~ScopedSystemLocale() {
  SetThreadLocale(static_cast<LCID>(reinterpret_cast<std::uintptr_t>(previous_)));
}

}  // namespace pcsc1c
