#pragma once
// The calling thread's locale: the one it took with uselocale, or the
// process's global locale when it has none of its own. Message language and
// the 8-bit character set are both decided from it, per thread.
#include <string>

namespace pcsc1c {

enum class LocaleCategory { Messages, CharacterType };

// The locale's name for one category, such as "ru_RU.UTF-8" or "C".
std::string ThreadLocaleName(LocaleCategory category);

// True for locale names such as "ru", "ru_RU.UTF-8", "ru_UA@latin".
bool IsRussianLocaleName(const char* name);

}  // namespace pcsc1c
