/*
 * Supplies the thread's message language and the scoped locale switch on Windows.
 */
#include <windows.h>

#include <cstdint>

#include "errors/language.h"

namespace pcsc1c {

Language ThreadLanguage() {
  // Only the primary language is compared, so any regional variant of Russian matches.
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
