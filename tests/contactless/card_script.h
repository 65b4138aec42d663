#pragma once
// Contactless cards on the scripted fake: the four supported readers, the
// storage-card ATRs, and script steps written as hex text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_pcsc.h"
#include "support/hex.h"

namespace pcsc1c::testing {

inline const std::string kAcr122 = "ACS ACR122U PICC Interface 00 00";
inline const std::string kAcr128 = "ACS ACR128U PICC Interface 00 00";
inline const std::string kOmnikey = "OMNIKEY CardMan 5x21-CL 0";
inline const std::string kScm = "SCM Microsystems SCL011 Contactless Reader 0";
inline const std::string kGeneric = "Generic Reader 00 00";
inline const std::string kContactlessReaders[] = {kAcr122, kAcr128, kOmnikey, kScm};

// The PC/SC workgroup's storage-card ATR naming `cardType` (two bytes hex).
inline Bytes StorageAtr(std::string_view cardType) {
  return FromHex("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03" + std::string(cardType) +
                 "00 00 00 00 6A");
}
inline const Bytes kAtr1K = StorageAtr("0001");
inline const Bytes kAtr4K = StorageAtr("0002");
inline const Bytes kAtrUltralight = StorageAtr("0003");

inline ScriptedCard::Step S(std::string_view command, std::string_view response) {
  return {FromHex(command), FromHex(response)};
}

inline std::u16string U16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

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

// A card object of class `Card` on a fake with the four supported readers
// and one unsupported one, connected on demand to a card that answers
// exactly the steps it is given.
template <class Card>
class CardOnFake : public ::testing::Test {
 protected:
  CardOnFake() {
    for (const auto& name : kContactlessReaders) fake_.AddReader(name);
    fake_.AddReader(kGeneric);
  }
  Card& ConnectTo(const std::string& reader, std::vector<ScriptedCard::Step> steps,
                  const Bytes& atr) {
    script_ = std::make_shared<ScriptedCard>(std::move(steps));
    fake_.InsertCard(reader, atr, script_);
    card_.SetReaderName(U16(reader));
    card_.Connect();
    return card_;
  }
  std::size_t Transmits() const { return fake_.Count(Call::Transmit); }
  std::string ResponseHex() const { return ToHex(card_.Response()); }

  FakePcsc fake_;
  Card card_{fake_.env()};
  std::shared_ptr<ScriptedCard> script_;
};

// Sixteen bytes 00 01 .. 0F offset by `first`, as hex.
inline std::string Ramp(unsigned first, unsigned count = 16) {
  std::string hex;
  for (unsigned i = 0; i < count; ++i)
    hex += ToHex(std::vector<std::uint8_t>{static_cast<std::uint8_t>(first + i)});
  return hex;
}

}  // namespace pcsc1c::testing
