/*
 * Answers a locale name from the thread's override first, then from the thread's own locale or the
 * process-wide one.
 */
#include <langinfo.h>
#include <locale.h>

#include <clocale>

#include "common/thread_locale.h"

namespace pcsc1c {

namespace {

int CategoryNumber(LocaleCategory category) {
  return category == LocaleCategory::Messages ? LC_MESSAGES : LC_CTYPE;
}

}  // namespace

std::string ThreadLocaleName(LocaleCategory category) {
  if (const std::string* name = ThreadLocaleOverride()) return *name;
  const int number = CategoryNumber(category);
  // A null argument only queries; the thread's locale stays as it is.
  locale_t current = uselocale(static_cast<locale_t>(nullptr));
  // LC_GLOBAL_LOCALE is a marker that nl_langinfo_l cannot take, so setlocale is queried instead.
  const char* name = current == LC_GLOBAL_LOCALE ? std::setlocale(number, nullptr)
                                                 : nl_langinfo_l(_NL_LOCALE_NAME(number), current);
  return name == nullptr ? std::string() : std::string(name);
}

}  // namespace pcsc1c
