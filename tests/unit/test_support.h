#pragma once
#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

#include "addin/host_error.h"
#include "addin/interfaces.h"
#include "catalogue/class_factory.h"
#include "common/utf.h"

namespace pcsc1c::testing {

// Gives the calling thread a locale of its own for the scope.
class ScopedThreadLocale {
 public:
  explicit ScopedThreadLocale(const char* name)
      : locale_(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr))) {
    // With no locale created, the thread keeps its old one and the destructor has nothing to undo.
    if (locale_ == static_cast<locale_t>(nullptr)) {
      ADD_FAILURE() << "locale " << name << " is not installed";
      return;
    }
    previous_ = uselocale(locale_);
  }
  ~ScopedThreadLocale() {
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    // The old locale goes back first, because a locale still in use by a thread must not be freed.
    // The object must therefore be destroyed on the thread that made it.
    uselocale(previous_);
    freelocale(locale_);
  }

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// A component created through the server, as the host would hold it.
class Component {
 public:
  explicit Component(const char16_t* progId) {
    void* init = nullptr;
    created_ = CreateComponent(progId, kIID_IInitDone, &init);
    // On failure both pointers stay null, so a test should check created() before using them.
    if (created_ < 0) return;
    init_ = static_cast<IInitDone*>(init);
    void* ext = nullptr;
    init_->QueryInterface(kIID_ILanguageExtender, &ext);
    ext_ = static_cast<ILanguageExtender*>(ext);
  }
  ~Component() {
    if (ext_) ext_->Release();
    if (init_) init_->Release();
  }
  // A copy would release the same two references a second time.
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  HRESULT created() const { return created_; }
  IInitDone* init() const { return init_; }
  ILanguageExtender* ext() const { return ext_; }

  std::int32_t Method(const std::u16string& name) const {
    // Neither a method number nor the -1 of a failed lookup, so an output left unset shows up in
    // the check below.
    std::int32_t number = -2;
    EXPECT_EQ(ext_->FindMethod(name, &number), kOk);
    EXPECT_GE(number, 0) << Utf16ToUtf8(name);
    return number;
  }

  // Calls a method by name; returns the method result, stores the call's own result.
  HostValue Call(const std::u16string& name, std::vector<HostValue>& args,
                 HRESULT* callResult = nullptr) const {
    HostValue result;
    const HRESULT hr = ext_->CallAsFunc(Method(name), &result, args);
    if (callResult) *callResult = hr;
    return result;
  }

 private:
  HRESULT created_ = kFail;
  IInitDone* init_ = nullptr;
  ILanguageExtender* ext_ = nullptr;
};

inline std::string Text(const HostValue& v) {
  return v.kind() == HostValue::Kind::Text ? Utf16ToUtf8(v.AsText()) : "<not text>";
}

}  // namespace pcsc1c::testing
