#pragma once
// The language of messages follows the calling thread's locale, so two
// threads may raise the same error in different languages at once.
#include "common/thread_locale.h"

namespace pcsc1c {

enum class Language { English, Russian };

// Russian when the thread's current locale (or the global one, when the
// thread has none of its own) names the Russian language.
Language ThreadLanguage();

}  // namespace pcsc1c

namespace pcsc1c {

// Switches the calling thread to the system's default locale for its
// lifetime and restores the thread's own locale afterwards.
class ScopedSystemLocale {
 public:
  ScopedSystemLocale();
  ~ScopedSystemLocale();
  ScopedSystemLocale(const ScopedSystemLocale&) = delete;
  ScopedSystemLocale& operator=(const ScopedSystemLocale&) = delete;

 private:
  void* previous_;
};

}  // namespace pcsc1c
