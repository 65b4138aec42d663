/*
 * Supplies the thread's message language and the scoped locale switch on POSIX.
 */
#include <locale.h>

#include <string>

#include "common/thread_locale.h"
#include "errors/language.h"

namespace pcsc1c {

Language ThreadLanguage() {
  const std::string name = ThreadLocaleName(LocaleCategory::Messages);
  return IsRussianLocaleName(name.c_str()) ? Language::Russian : Language::English;
}

}  // namespace pcsc1c

namespace pcsc1c {

// uselocale returns the locale it replaces, so one call both switches and saves.
ScopedSystemLocale::ScopedSystemLocale() : previous_(uselocale(LC_GLOBAL_LOCALE)) {}

ScopedSystemLocale::~ScopedSystemLocale() { uselocale(static_cast<locale_t>(previous_)); }

}  // namespace pcsc1c
