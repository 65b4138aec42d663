#include <gtest/gtest.h>

#include <stdexcept>

#include "cards/memory/sle4428_card.h"
#include "cards/memory/sle4442_card.h"
#include "hostile_card.h"
#include "memory/fake_vendor.h"

namespace pcsc1c::testing::hostile {
namespace {

using testing::FakeVendor;

// The two readers that reach memory cards through APDUs of their own, and
// the two that reach them through a vendor library.
const std::string kMemoryReaders[] = {"ACS ACR38U 00 00", "ACS CCID USB Reader 0"};
const std::string kVendorReaders[] = {"OMNIKEY CardMan 3121 00 00",
                                      "SCM Microsystems Inc. SCR 3310 USB Smart Card Reader 0"};
const Bytes kAtrSle4442 = FromHex("3B 04 A2 13 10 91");
const Bytes kAtrSle4428 = FromHex("3B 04 92 23 10 91");

constexpr int kIterations = 250;

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Takes any PIN: the PIN answer is the one the reader's firmware gives for a
// right PIN, every other answer is the data asked for and 90 00.
class AnyPinCard : public FakeCard {
 public:
  AnyPinCard(Bytes counter, Bytes pinStatus)
      : counter_(std::move(counter)), pinStatus_(std::move(pinStatus)) {}
  Bytes Apdu(const Bytes& command) override {
    if (command.size() > 5 && command[1] == 0x20) {
      Bytes answer = counter_;
      if (!answer.empty()) answer.insert(answer.end(), command.begin() + 5, command.end());
      answer.insert(answer.end(), pinStatus_.begin(), pinStatus_.end());
      return answer;
    }
    Bytes answer(HostileCard::Expected(command), 0);
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  }

 private:
  Bytes counter_;  // before the PIN's own bytes; empty: no PIN in the answer
  Bytes pinStatus_;
};

// A vendor library that, once the card turns hostile, refuses calls with
// its own codes, PC/SC codes or any code at all, hands back bytes of any
// value, and counts the bytes it moved short, long or not at all.
class HostileLibrary : public FakeVendor::Spoiler {
 public:
  explicit HostileLibrary(HostileCard& card) : card_(card) {}

  std::uint32_t Refuse(const std::string&) override {
    if (!card_.hostile) return 0;
    if (++card_.exchanges > HostileCard::kRunaway) throw Runaway{};
    static const std::uint32_t kCodes[] = {
        0x81100001, 0x81100002, 0x81300001, 0x81F00000, 0xA0100877, 0xA0100878,
        0xA0100866, 0xA0100824, 0xA0100900, 0x80100069, 0x8010000C,
    };
    switch (Pick(6)) {
      case 0: return kCodes[Pick(std::size(kCodes))];
      case 1: return static_cast<std::uint32_t>(card_.rng());
      default: return 0;
    }
  }
  void Spoil(const std::string& function, std::span<std::uint8_t> out,
             std::uint32_t* length) override {
    if (!card_.hostile) return;
    if (Pick(3) == 0) {
      for (auto& b : out) b = static_cast<std::uint8_t>(card_.rng());
    }
    if (length == nullptr) return;
    const std::uint32_t asked = *length;
    switch (Pick(5)) {
      case 0: *length = 0; break;
      case 1: *length = asked == 0 ? 0 : Pick(asked); break;
      case 2: *length = asked + 1 + Pick(1000); break;
      default: break;
    }
    const bool transfer = function == "MCardReadMemory" || function == "MCardWriteMemory";
    if (transfer && *length != asked) miscounted = true;
  }

  // The current operation saw a memory transfer whose count was not the
  // count asked for.
  bool miscounted = false;

 private:
  std::uint32_t Pick(std::size_t n) {
    return std::uniform_int_distribution<std::uint32_t>(
        0, static_cast<std::uint32_t>(n - 1))(card_.rng);
  }
  HostileCard& card_;
};

template <class Card>
void DriveMemory(const char* name, const Bytes& atr, const std::vector<Op<Card>>& ops) {
  std::uint32_t seed = 5000;
  std::vector<std::string> readers(std::begin(kMemoryReaders), std::end(kMemoryReaders));
  readers.insert(readers.end(), std::begin(kVendorReaders), std::end(kVendorReaders));
  for (const std::string& reader : readers) {
    const bool vendor = reader.rfind("ACS", 0) != 0;
    using Kind = HostileCard::Kind;
    const std::vector<Kind> kinds =
        vendor ? std::vector{Kind::Random}
               : std::vector{Kind::Random, Kind::Endless61, Kind::Endless6C};
    for (const Kind kind : kinds) {
      FakePcsc fake;
      for (const auto& r : readers) fake.AddReader(r);
      // The ACR38 answers a PIN with the error counter and the PIN; the CCID
      // firmware answers an SLE4442 PIN with the counter in the status word.
      const bool sle4442 = atr == kAtrSle4442;
      const bool ccid = reader == kMemoryReaders[1];
      auto hostile = std::make_shared<HostileCard>(std::make_shared<AnyPinCard>(
          sle4442 && ccid ? Bytes{} : Bytes{static_cast<std::uint8_t>(sle4442 ? 0x07 : 0xFF)},
          sle4442 && ccid ? Bytes{0x90, 0x07} : Bytes{0x90, 0x00}));
      fake.InsertCard(reader, atr, hostile);
      FakeVendor library(fake);
      HostileLibrary spoiler(*hostile);
      library.spoiler = &spoiler;
      Card card(fake.env(), library.Libraries());
      card.SetReaderName(Wide(reader));
      const bool endless = kind != Kind::Random;
      const Campaign run{std::string(name) + " on " + reader, seed, endless ? 10 : kIterations,
                         kind, endless ? 16u : 0u};
      seed += 100;
      // A count of bytes moved other than the count asked for is no whole
      // transfer, whatever else the library said.
      std::vector<Op<Card>> checked;
      for (const Op<Card>& op : ops) {
        checked.emplace_back(
            op.name,
            [&spoiler, call = op.run](Card& c) {
              spoiler.miscounted = false;
              call(c);
              if (spoiler.miscounted) throw std::logic_error("a miscounted transfer was taken");
            },
            op.setUp);
      }
      Drive<Card>(
          run, card, *hostile, fake,
          [](Card& c) {
            if (!c.Connected()) c.Connect();
          },
          checked);
    }
  }
}

// Writing needs the PIN presented first.
void Pin4442(CPCSCCard_SLE4442& c) { c.PresentPIN(FromHex("FFFFFF")); }
void Pin4428(CPCSCCard_SLE4428& c) { c.PresentPIN(FromHex("FFFF")); }

TEST(HostileSle4442, EveryOperationEndsWithAnAnswerOrALibraryError) {
  using C = CPCSCCard_SLE4442;
  DriveMemory<C>(
      "SLE4442", kAtrSle4442,
      {
          {"PresentPIN", [](C& c) { c.PresentPIN(FromHex("FFFFFF")); }},
          {"WritePIN", [](C& c) { c.WritePIN(FromHex("123456")); }, Pin4442},
          {"Read", [](C& c) { c.Read(0x20, 16); }},
          {"ReadAll", [](C& c) { c.Read(0, 256); }},
          {"Write", [](C& c) { c.Write(0x40, Bytes(8, 0x77)); }, Pin4442},
          {"WriteLong", [](C& c) { c.Write(0x20, Bytes(200, 0x78)); }, Pin4442},
          {"ReadProtectionMemory", [](C& c) { c.ReadProtectionMemory(); }},
          {"WriteProtectionMemory", [](C& c) { c.WriteProtectionMemory(0x0000000F); }, Pin4442},
      });
}

TEST(HostileSle4428, EveryOperationEndsWithAnAnswerOrALibraryError) {
  using C = CPCSCCard_SLE4428;
  DriveMemory<C>("SLE4428", kAtrSle4428,
                 {
                     {"PresentPIN", [](C& c) { c.PresentPIN(FromHex("FFFF")); }},
                     {"WritePIN", [](C& c) { c.WritePIN(FromHex("1234")); }, Pin4428},
                     {"Read", [](C& c) { c.Read(0, 64); }},
                     {"ReadHigh", [](C& c) { c.Read(1000, 21); }},
                     {"ReadLong", [](C& c) { c.Read(0, 600); }},
                     {"Write", [](C& c) { c.Write(100, Bytes(8, 0x66)); }, Pin4428},
                     {"WriteLong", [](C& c) { c.Write(300, Bytes(400, 0x67)); }, Pin4428},
                     {"IsByteProtected", [](C& c) { c.IsByteProtected(10); }},
                     {"ProtectByte", [](C& c) { c.ProtectByte(10); }, Pin4428},
                 });
}

}  // namespace
}  // namespace pcsc1c::testing::hostile
