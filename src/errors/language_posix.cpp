#include <locale.h>

#include <cstring>
#include <string>

#include "common/thread_locale.h"
#include "errors/language.h"

namespace pcsc1c {

bool IsRussianLocaleName(const char* name) {
  if (name == nullptr) return false;
  if (std::strncmp(name, "ru", 2) != 0) return false;
  const char next = name[2];
  return next == '\0' || next == '_' || next == '.' || next == '@';
}

Language ThreadLanguage() {
  const std::string name = ThreadLocaleName(LocaleCategory::Messages);
  return IsRussianLocaleName(name.c_str()) ? Language::Russian : Language::English;
}

}  // namespace pcsc1c

namespace pcsc1c {

ScopedSystemLocale::ScopedSystemLocale() : previous_(uselocale(LC_GLOBAL_LOCALE)) {}

ScopedSystemLocale::~ScopedSystemLocale() { uselocale(static_cast<locale_t>(previous_)); }

}  // namespace pcsc1c
