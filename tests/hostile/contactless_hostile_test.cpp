/*
 * Puts the contactless card classes through random and endless answers on each reader in
 * kContactlessReaders. StorageOps holds the calls made through the common base, PageOps and
 * MifareOps add their own, and each test passes a list to DriveAll, which builds a new fake and
 * card object per reader and kind and calls Drive. No reference card stands behind the hostile one
 * here: while it behaves, it answers zeros of the requested length and 90 00, so the card side
 * checks no key.
 */
#include <gtest/gtest.h>

#include "cards/contactless/memcard.h"
#include "cards/contactless/mifare_card.h"
#include "cards/contactless/mifare_ul_card.h"
#include "cards/contactless/pcsc20_cl_card.h"
#include "contactless/card_script.h"
#include "hostile_card.h"

namespace pcsc1c::testing::hostile {
namespace {

constexpr int kIterations = 250;
const Bytes kKey = FromHex("A0A1A2A3A4A5");

// The storage-card commands every contactless class has; called through
// the base class, as the derived ones hide some of the names.
template <class Card>
std::vector<Op<Card>> StorageOps() {
  using B = CPCSCCard_PCSC20_CL;
  return {
      {"GetUID", [](B& c) { c.GetUID(); }},
      {"LoadKeys", [](B& c) { c.LoadKeys(0x20, 0x00, kKey); }},
      {"AuthenticateBlock", [](B& c) { c.AuthenticateBlock(4, 0x60, 0x00); }},
      {"ReadBinary", [](B& c) { c.ReadBinary(4, 16); }},
      {"ReadBinary256", [](B& c) { c.ReadBinary(4, 0); }},
      {"UpdateBinary", [](B& c) { c.UpdateBinary(4, Bytes(16, 0x5A)); }},
  };
}

template <class Card>
std::vector<Op<Card>> PageOps() {
  // The shared calls come first, so they keep the same index, and with it the same seed offset, in
  // every list.
  auto ops = StorageOps<Card>();
  ops.push_back({"ReadPage", [](Card& c) { c.ReadPage(4); }});
  ops.push_back({"WritePage", [](Card& c) { c.WritePage(5, Bytes(4, 0x11)); }});
  ops.push_back({"ReadBinaryLong", [](Card& c) { c.ReadBinaryLong({}, 0, 48); }});
  ops.push_back(
      {"ReadBinaryLongMap", [](Card& c) { c.ReadBinaryLong(FromHex("05 06 08 0C"), 2, 9); }});
  // Thirty bytes are not a multiple of the four that WritePage takes, so this write cannot come
  // out as whole pages.
  ops.push_back({"WriteBinaryLong", [](Card& c) { c.WriteBinaryLong({}, 3, Bytes(30, 0x22)); }});
  return ops;
}

// Keys in the reader where it has slots for them, else in the host.
bool InReader(const CPCSCCard_Mifare& c) { return c.GetKeySlotCount(true) > 0; }

// Key type 0x60 and number 0 must stay the same as in the Authenticate calls that rely on this
// key.
void LoadKey(CPCSCCard_Mifare& c) { c.LoadKey(InReader(c), 0x60, 0, kKey); }

// Authenticated for `sector` with the card answering as asked.
std::function<void(CPCSCCard_Mifare&)> AuthenticatedFor(std::uint8_t sector) {
  // The key is loaded first, and both calls ask InReader so that they agree on where it lies. The
  // sector is copied, as the lambda outlives this function.
  return [sector](CPCSCCard_Mifare& c) {
    LoadKey(c);
    c.Authenticate(sector, InReader(c), 0x60, 0);
  };
}

std::vector<Op<CPCSCCard_Mifare>> MifareOps() {
  using C = CPCSCCard_Mifare;
  // Prepare only reconnects, so calls that need a key or an authenticated sector bring their own
  // setup, which runs with honest answers. Block 5 goes with sector 1 because that sector holds
  // blocks 4 to 7.
  std::vector<Op<C>> ops = StorageOps<C>();
  const std::vector<Op<C>> own = {
      // A host key goes to the card only with the authentication.
      {"LoadKeyThenAuthenticate", [](C& c) { AuthenticatedFor(2)(c); }},
      {"LoadKeyBThenAuthenticate",
       [](C& c) {
         // Type 0x61 here, unlike the helpers, which are fixed to 0x60; load and authentication
         // must name the same type.
         c.LoadKey(InReader(c), 0x61, 0, kKey);
         c.Authenticate(3, InReader(c), 0x61, 0);
       }},
      {"Authenticate", [](C& c) { c.Authenticate(1, InReader(c), 0x60, 0); },
       [](C& c) { LoadKey(c); }},
      {"ReadBlock", [](C& c) { c.ReadBinary(5); }, AuthenticatedFor(1)},
      {"UpdateBlock", [](C& c) { c.UpdateBinary(5, Bytes(16, 0x33)); }, AuthenticatedFor(1)},
      {"ReadBinaryLong", [](C& c) { c.ReadBinaryLong({}, 0, 100); }, [](C& c) { LoadKey(c); }},
      {"WriteBinaryLong", [](C& c) { c.WriteBinaryLong({}, 10, Bytes(70, 0x44)); },
       [](C& c) { LoadKey(c); }},
      {"ReadTBlock", [](C& c) { c.ReadTBlock(1); }, AuthenticatedFor(1)},
      {"WriteTBlock",
       [](C& c) {
         c.WriteTBlock(1, kKey, kKey, {0, 0, 0, 1}, 0x69);
       },
       AuthenticatedFor(1)},
      {"ReadVBlock", [](C& c) { c.ReadVBlock(5); }, AuthenticatedFor(1)},
      {"WriteVBlock", [](C& c) { c.WriteVBlock(5, 1234, 5); }, AuthenticatedFor(1)},
      {"Increment", [](C& c) { c.Increment(5, 7); }, AuthenticatedFor(1)},
      {"Decrement", [](C& c) { c.Decrement(5, 7); }, AuthenticatedFor(1)},
  };
  ops.insert(ops.end(), own.begin(), own.end());
  return ops;
}

// One card class on every supported reader, with each kind of hostile card.
template <class Card>
class HostileContactless : public ::testing::Test {
 protected:
  void DriveAll(const char* name, const Bytes& atr, const std::vector<Op<Card>>& ops,
                const std::function<void(Card&)>& setUp = {}) {
    // Grows by 100 per reader and kind: 1000 to 1200 for the first reader, 1300 to 1500 for the
    // second. Reordering the readers therefore changes which answers each one meets.
    std::uint32_t seed = 1000;
    for (const std::string& reader : kContactlessReaders) {
      for (auto kind : {HostileCard::Kind::Random, HostileCard::Kind::Endless61,
                        HostileCard::Kind::Endless6C}) {
        FakePcsc fake;
        // All readers are present but only one holds the card, so the card object has to go by the
        // name it is given.
        for (const auto& r : kContactlessReaders) fake.AddReader(r);
        auto hostile = std::make_shared<HostileCard>();
        fake.InsertCard(reader, atr, hostile);
        Card card(fake.env());
        card.SetReaderName(U16(reader));
        // Empty by default, and calling an empty std::function would throw. It runs once per card
        // object, before the first connection.
        if (setUp) setUp(card);
        // Endless kinds get 10 iterations and at most 16 transmits per call; random answers get
        // 250 and no bound but the runaway one.
        const bool endless = kind != HostileCard::Kind::Random;
        const Campaign run{std::string(name) + " on " + reader, seed, endless ? 10 : kIterations,
                           kind, endless ? 16u : 0u};
        seed += 100;
        Drive<Card>(
            run, card, *hostile, fake,
            [](Card& c) {
              // A spoiled answer may have cost the connection; reconnecting here keeps later calls
              // reaching the card, which Drive requires at least once per operation.
              if (!c.Connected()) c.Connect();
            },
            ops);
      }
    }
  }
};

using HostilePcsc20 = HostileContactless<CPCSCCard_PCSC20_CL>;
using HostileMemCard = HostileContactless<CPCSCCard_PCSC20_CL_MemCard>;
using HostileMifare = HostileContactless<CPCSCCard_Mifare>;
using HostileUltralight = HostileContactless<CPCSCCard_MifareUL>;

TEST_F(HostilePcsc20, EveryOperationEndsWithAnAnswerOrALibraryError) {
  DriveAll("PCSC20_CL", kAtr1K, StorageOps<CPCSCCard_PCSC20_CL>());
}

TEST_F(HostileMemCard, EveryOperationEndsWithAnAnswerOrALibraryError) {
  // This class is given its page geometry by hand, while the Ultralight test runs the same calls
  // without a setup.
  DriveAll("MemCard", kAtrUltralight, PageOps<CPCSCCard_PCSC20_CL_MemCard>(),
           [](CPCSCCard_PCSC20_CL_MemCard& c) { c.SetPageGeometry(4, 15, 4, std::nullopt); });
}

TEST_F(HostileMifare, EveryOperationEndsWithAnAnswerOrALibraryError1K) {
  DriveAll("Mifare 1K", kAtr1K, MifareOps());
}

TEST_F(HostileMifare, EveryOperationEndsWithAnAnswerOrALibraryError4K) {
  auto ops = MifareOps();
  // Sector 35 exists only on the 4K card. From sector 32, at block 128, sectors have 16 blocks, so
  // this one spans 176 to 191.
  ops.push_back({"AuthenticateLargeSector",
                 [](CPCSCCard_Mifare& c) { c.Authenticate(35, InReader(c), 0x60, 0); },
                 [](CPCSCCard_Mifare& c) { LoadKey(c); }});
  // Block 200 lies in sector 36: 128 + 4 * 16 = 192 is its first block and 207 its last.
  ops.push_back(
      {"ReadLargeSector", [](CPCSCCard_Mifare& c) { c.ReadBinary(200); }, AuthenticatedFor(36)});
  DriveAll("Mifare 4K", kAtr4K, ops);
}

TEST_F(HostileUltralight, EveryOperationEndsWithAnAnswerOrALibraryError) {
  DriveAll("MifareUL", kAtrUltralight, PageOps<CPCSCCard_MifareUL>());
}

}  // namespace
}  // namespace pcsc1c::testing::hostile
