/*
 * Picks English or Russian host texts by the thread's messages locale and takes the number
 * separator from the C library's current conventions, looking both up anew at each call.
 */
#include "host_locale.h"

#include <clocale>

#include "common/thread_locale.h"

namespace pcsc1c::script {

bool HostSpeaksRussian() {
  return IsRussianLocaleName(ThreadLocaleName(LocaleCategory::Messages).c_str());
}

std::string DecimalPoint() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      *conventions->decimal_point == '\0') {
    return ".";
  }
  // Returned as a string copy, because a later setlocale or localeconv call may overwrite the text
  // behind this pointer.
  return conventions->decimal_point;
}

std::string Said(std::string_view english, std::string_view russian) {
  return std::string(HostSpeaksRussian() ? russian : english);
}

std::u16string Said(std::u16string_view english, std::u16string_view russian) {
  return std::u16string(HostSpeaksRussian() ? russian : english);
}

std::string NotSupported(std::string_view what) {
  return Said("not supported by pcsc1c: ", "не поддерживается в pcsc1c: ") + std::string(what);
}

}  // namespace pcsc1c::script
