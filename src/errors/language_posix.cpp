#include "errors/language.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace pcsc1c {

bool IsRussianLocaleName(const char* name) {
  if (name == nullptr) return false;
  if (std::strncmp(name, "ru", 2) != 0) return false;
  const char next = name[2];
  return next == '\0' || next == '_' || next == '.' || next == '@';
}

Language ThreadLanguage() {
  locale_t current = uselocale(static_cast<locale_t>(nullptr));
  const char* name = nullptr;
  if (current == LC_GLOBAL_LOCALE) {
    name = std::setlocale(LC_MESSAGES, nullptr);
  } else {
    name = nl_langinfo_l(_NL_LOCALE_NAME(LC_MESSAGES), current);
  }
  return IsRussianLocaleName(name) ? Language::Russian : Language::English;
}

}  // namespace pcsc1c

namespace pcsc1c {

ScopedSystemLocale::ScopedSystemLocale()
    : previous_(uselocale(LC_GLOBAL_LOCALE)) {}

ScopedSystemLocale::~ScopedSystemLocale() { uselocale(static_cast<locale_t>(previous_)); }

}  // namespace pcsc1c
