#include "common/thread_locale.h"

namespace pcsc1c {

namespace {
thread_local const ScopedThreadLocale* tOverride = nullptr;
}  // namespace

ScopedThreadLocale::ScopedThreadLocale(const std::string& name)
    : name_(name), previous_(tOverride) {
  tOverride = this;
}

ScopedThreadLocale::~ScopedThreadLocale() { tOverride = previous_; }

const std::string* ThreadLocaleOverride() {
  return tOverride != nullptr ? &tOverride->name_ : nullptr;
}

}  // namespace pcsc1c
