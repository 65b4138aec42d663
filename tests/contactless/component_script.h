#pragma once
// A contactless card component on the scripted fake, called by name as a
// host script would call it, with the outcome of each call kept as text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "addin/host_error.h"
#include "card_script.h"
#include "common/utf.h"

namespace pcsc1c::testing {

// What a call left behind: "ok", or the host error as "DESCRIPTION [SOURCE]".
struct Outcome {
  std::string text;
  std::vector<HostValue> args;
};

template <class Component>
class ComponentOnFake : public ::testing::Test {
 protected:
  ComponentOnFake() {
    for (const auto& name : kContactlessReaders) fake_.AddReader(name);
    fake_.AddReader(kGeneric);
    component_ = new Component(fake_.env());
    TakeHostErrorInfo();
  }
  ~ComponentOnFake() override { component_->Release(); }

  Outcome Call(const std::u16string& name, std::vector<HostValue> args) {
    std::int32_t number = -1;
    component_->FindMethod(name, &number);
    EXPECT_GE(number, 0) << Utf16ToUtf8(name);
    HostValue result;
    const HRESULT hr = component_->CallAsFunc(number, &result, args);
    const auto error = TakeHostErrorInfo();
    Outcome outcome{"ok", std::move(args)};
    if (hr == kOk) {
      EXPECT_EQ(result, HostValue(std::int32_t{1})) << Utf16ToUtf8(name);
      EXPECT_FALSE(error.has_value());
    } else {
      EXPECT_EQ(hr, kFalse);
      EXPECT_TRUE(error.has_value());
      if (error) {
        EXPECT_EQ(result, HostValue(kFail)) << Utf16ToUtf8(name);
        outcome.text = Utf16ToUtf8(error->description) + " [" + Utf16ToUtf8(error->source) + "]";
      }
    }
    return outcome;
  }
  // The call must complete; its arguments as they came back.
  std::vector<HostValue> Ok(const std::u16string& name, std::vector<HostValue> args) {
    Outcome outcome = Call(name, std::move(args));
    EXPECT_EQ(outcome.text, "ok") << Utf16ToUtf8(name);
    return outcome.args;
  }
  HostValue Prop(const std::u16string& name) {
    std::int32_t number = -1;
    component_->FindProp(name, &number);
    HostValue v;
    EXPECT_EQ(component_->GetPropVal(number, &v), kOk);
    return v;
  }
  void ConnectTo(const std::string& reader, std::vector<ScriptedCard::Step> steps,
                 const Bytes& atr) {
    script_ = std::make_shared<ScriptedCard>(std::move(steps));
    fake_.InsertCard(reader, atr, script_);
    ASSERT_EQ(component_->SetPropVal(0, HostValue(U16(reader))), kOk);
    Ok(u"Connect", {});
  }
  std::size_t Transmits() const { return fake_.Count(Call::Transmit); }

  FakePcsc fake_;
  Component* component_;
  std::shared_ptr<ScriptedCard> script_;
};

inline HostValue Int(std::int32_t v) { return HostValue(v); }
inline HostValue Hex(const std::string& hex) { return HostValue(U16(ToHex(FromHex(hex)))); }

}  // namespace pcsc1c::testing
