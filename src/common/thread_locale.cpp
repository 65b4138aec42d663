/*
 * Keeps a per-thread chain of locale-name overrides, linked through the guards themselves, and
 * recognises Russian locale names.
 */
#include "common/thread_locale.h"

#include <cstring>

namespace pcsc1c {

bool IsRussianLocaleName(const char* name) {
  if (name == nullptr) return false;
  if (std::strncmp(name, "ru", 2) != 0) return false;
  const char next = name[2];
  // The language code must end here: "ru_RU" passes, "rus" does not.
  return next == '\0' || next == '_' || next == '.' || next == '@';
}

namespace {
thread_local const ScopedThreadLocale* tOverride = nullptr;
}  // namespace

ScopedThreadLocale::ScopedThreadLocale(const std::string& name)
    : name_(name), previous_(tOverride) {
  tOverride = this;
}

// Guards on one thread must end in reverse order of creation, or an ended one becomes current
// again.
ScopedThreadLocale::~ScopedThreadLocale() { tOverride = previous_; }

const std::string* ThreadLocaleOverride() {
  return tOverride != nullptr ? &tOverride->name_ : nullptr;
}

}  // namespace pcsc1c
