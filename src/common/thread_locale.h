#pragma once
// The calling thread's locale: the one it took with uselocale, or the
// process's global locale when it has none of its own. Message language and
// the 8-bit character set are both decided from it, per thread.
#include <string>

namespace pcsc1c {

enum class LocaleCategory { Messages, CharacterType };

// The locale's name for one category, such as "ru_RU.UTF-8" or "C". While
// a ScopedThreadLocale lives on the thread, its name for every category.
std::string ThreadLocaleName(LocaleCategory category);

// True for locale names such as "ru", "ru_RU.UTF-8", "ru_UA@latin".
bool IsRussianLocaleName(const char* name);

// Some hosts tell each object its locale instead of setting the thread's:
// their calls into that object run under one of these, and everything that
// follows the thread's locale (message language, ANSI code page) follows
// the name given, in the POSIX form ("ru_RU"), for as long as it lives.
// The name must outlive it.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(const std::string& name);
  ~ScopedThreadLocale();
  ScopedThreadLocale(const ScopedThreadLocale&) = delete;
  ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

 private:
  const std::string& name_;
  const ScopedThreadLocale* previous_;

  friend const std::string* ThreadLocaleOverride();
};

// The name of the innermost ScopedThreadLocale of the thread; null when the
// thread's own locale applies.
const std::string* ThreadLocaleOverride();

}  // namespace pcsc1c
