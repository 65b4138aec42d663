/*
 * Picks the code page from the thread's LC_CTYPE locale name.
 */
#include "common/code_page.h"
#include "common/thread_locale.h"

namespace pcsc1c {

std::uint32_t ThreadAnsiCodePage() {
  return AnsiCodePageOfLocale(ThreadLocaleName(LocaleCategory::CharacterType));
}

}  // namespace pcsc1c
