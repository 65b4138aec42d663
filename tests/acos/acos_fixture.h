#pragma once
// ACOS cards on the fake PC/SC manager: a scripted card that answers
// exactly the given steps, or the reference card that computes its answers,
// and what a call raised as one comparable text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cards/acos/acos_card.h"
#include "cards/acos/acos_errors.h"
#include "common/utf.h"
#include "fake_pcsc.h"
#include "reference_card.h"
#include "support/hex.h"

namespace pcsc1c::testing {

inline const std::string kAcsReader = "ACS ACR38U-CCID 00 00";

inline ScriptedCard::Step S(std::string_view command, std::string_view response) {
  return {FromHex(command), FromHex(response)};
}

inline std::u16string U16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

inline AcosBlock Block(std::string_view hex) {
  const Bytes b = FromHex(hex);
  AcosBlock block{};
  std::copy_n(b.begin(), block.size(), block.begin());
  return block;
}

inline Bytes ToBytes(const AcosBlock& b) { return Bytes(b.begin(), b.end()); }

// "nothing", "coded 11 from PCSCCard_ACOS", "acos 6 from PCSCCard_ACOS".
template <typename F>
std::string Raised(F&& call) {
  try {
    call();
    return "nothing";
  } catch (const CACOSException& e) {
    return "acos " + std::to_string(e.GetAcosCode()) + " from " + Utf16ToUtf8(e.GetSource());
  } catch (const CCodedException& e) {
    return "coded " + std::to_string(e.GetLibraryCode()) + " from " + Utf16ToUtf8(e.GetSource());
  }
}

class AcosOnFake : public ::testing::Test {
 protected:
  AcosOnFake() { fake_.AddReader(kAcsReader).protocol = SCARD_PROTOCOL_T0; }

  CPCSCCard_ACOS& Script(std::vector<ScriptedCard::Step> steps, const Bytes& atr = kAcosAtr) {
    script_ = std::make_shared<ScriptedCard>(std::move(steps));
    fake_.InsertCard(kAcsReader, atr, script_);
    card_.SetReaderName(U16(kAcsReader));
    card_.Connect();
    fake_.ClearCalls();
    return card_;
  }
  ReferenceAcosCard& Reference(std::uint8_t memoryByte = 24) {
    reference_ = std::make_shared<ReferenceAcosCard>(memoryByte);
    fake_.InsertCard(kAcsReader, kAcosAtr, reference_);
    card_.SetReaderName(U16(kAcsReader));
    card_.Connect();
    fake_.ClearCalls();
    return *reference_;
  }
  // The commands that went to the card since the connect, as hex.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const CallRecord& r : fake_.Records(Call::Transmit)) sent.push_back(ToHex(r.bytes));
    return sent;
  }
  std::size_t Transmits() const { return fake_.Count(Call::Transmit); }
  bool ScriptDone() const { return script_ && script_->Finished(); }
  std::string ResponseHex() const { return ToHex(card_.Response()); }

  FakePcsc fake_;
  CPCSCCard_ACOS card_{fake_.env()};
  std::shared_ptr<ScriptedCard> script_;
  std::shared_ptr<ReferenceAcosCard> reference_;
};

// The version and selection steps every operation that needs the version
// begins with on a scripted card: ACOS3 with `memoryByte` kilobytes.
inline std::vector<ScriptedCard::Step> VersionSteps(std::string_view memoryByte) {
  return {S("80A40000 02 FF00", "9000"),
          S("80B20100 08", "41434F53030100" + std::string(memoryByte) + "9000")};
}

inline std::vector<ScriptedCard::Step> operator+(std::vector<ScriptedCard::Step> a,
                                                 const std::vector<ScriptedCard::Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace pcsc1c::testing
