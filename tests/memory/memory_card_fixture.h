#pragma once
// Memory cards on the scripted fake: one reader of each kind the memory
// cards tell apart, and the stand-ins for the two vendor libraries.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cards/memory/memory_card.h"
#include "fake_pcsc.h"
#include "memory/fake_vendor.h"
#include "memory/memory_test_support.h"
#include "support/hex.h"

namespace pcsc1c::testing {

inline const std::string kAcr38 = "ACS ACR38U 00 00";
inline const std::string kAcsCcid = "ACS CCID USB Reader 0";
inline const std::string kOmnikey = "OMNIKEY CardMan 3121 00 00";
inline const std::string kScm = "SCM Microsystems Inc. SCR 3310 USB Smart Card Reader 0";
inline const std::string kAcr122 = "ACS ACR122U PICC Interface 0";
inline const std::string kGeneric = "Generic Smart Card Reader 0";

inline const Bytes kAtr4442 = FromHex("3B 04 A2 13 10 91");
inline const Bytes kAtr4428 = FromHex("3B 04 92 23 10 91");

inline ScriptedCard::Step S(std::string_view command, std::string_view response) {
  return {FromHex(command), FromHex(response)};
}

inline std::u16string U16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// An answer's last two bytes as a status word; 0 when it has fewer.
inline std::uint16_t StatusWordOf(std::string_view answer) {
  const Bytes b = FromHex(answer);
  return b.size() < 2 ? 0 : static_cast<std::uint16_t>(b[b.size() - 2] << 8 | b.back());
}

// Bytes first, first+1, ... (mod 256), as hex.
inline std::string Ramp(unsigned first, unsigned count) {
  Bytes bytes(count);
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return ToHex(bytes);
}

// What a call raised, as one comparable text: "coded 7 from PCSCCard_Memory",
// "Omnikey 81300001", "SCMMCard A0100886", "PC/SC 80100069", or "nothing".
template <typename F>
std::string Raised(F&& call) {
  char code[16];
  try {
    call();
    return "nothing";
  } catch (const CCodedException& e) {
    return "coded " + std::to_string(e.GetLibraryCode()) + " from " + Utf16ToUtf8(e.GetSource());
  } catch (const CPCSCException& e) {
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(e.GetCode()));
    return std::string("PC/SC ") + code;
  } catch (const CSrvExceptionBase& e) {
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(e.GetCode()));
    return Utf16ToUtf8(e.GetSource()) + " " + code;
  }
}

// Runs a script and, after `pullAfter` of its steps, takes the card out of
// the reader, as a hand would between two exchanges.
class PulledCard : public FakeCard {
 public:
  PulledCard(FakePcsc& fake, std::string reader, std::vector<ScriptedCard::Step> steps,
             std::size_t pullAfter)
      : fake_(fake), reader_(std::move(reader)), script_(std::move(steps)), pullAfter_(pullAfter) {}
  Bytes Apdu(const Bytes& command) override {
    Bytes answer = script_.Apdu(command);
    if (script_.StepsDone() == pullAfter_) fake_.RemoveCard(reader_);
    return answer;
  }
  const ScriptedCard& script() const { return script_; }

 private:
  FakePcsc& fake_;
  std::string reader_;
  ScriptedCard script_;
  std::size_t pullAfter_;
};

// A memory card object of class `Card` on a fake with every kind of reader.
// The vendor libraries are the stand-ins unless a test builds its own card.
template <class Card>
class MemoryCardOnFake : public ::testing::Test {
 protected:
  MemoryCardOnFake() {
    for (const auto* name : {&kAcr38, &kAcsCcid, &kOmnikey, &kScm, &kAcr122, &kGeneric}) {
      fake_.AddReader(*name);
    }
  }
  Card& ConnectTo(const std::string& reader, std::vector<ScriptedCard::Step> steps = {},
                  const Bytes& atr = kAtr4442) {
    script_ = std::make_shared<ScriptedCard>(std::move(steps));
    fake_.InsertCard(reader, atr, script_);
    card_.SetReaderName(U16(reader));
    card_.Connect();
    vendor_.calls.clear();
    vendor_.handles.clear();
    return card_;
  }
  // The commands sent, as hex, from the first Transmit after `from`.
  std::vector<std::string> Sent(std::size_t from = 0) const {
    std::vector<std::string> sent;
    const auto records = fake_.Records(Call::Transmit);
    for (std::size_t i = from; i < records.size(); ++i) sent.push_back(ToHex(records[i].bytes));
    return sent;
  }
  std::size_t Transmits() const { return fake_.Count(Call::Transmit); }
  std::string ResponseHex() const { return ToHex(card_.Response()); }

  FakePcsc fake_;
  FakeVendor vendor_{fake_};
  Card card_{fake_.env(), vendor_.Libraries()};
  std::shared_ptr<ScriptedCard> script_;
};

}  // namespace pcsc1c::testing
