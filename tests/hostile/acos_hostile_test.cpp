/*
 * Runs the operations of CPCSCCard_ACOS against a card whose right answers, computed by a
 * ReferenceAcosCard, are spoiled by the HostileCard around it. DriveAcos builds a new fake, card
 * and card object for each kind of hostility, then hands Drive the list from AcosOps and a prepare
 * step that reconnects and, if asked, restores a secure session. Drive runs prepare with honest
 * answers and the operation with spoiled ones; the operation must return or raise a library
 * exception. What one operation leaves behind, on the card and in the card object, carries over to
 * the next.
 */
#include <gtest/gtest.h>

#include <optional>

#include "cards/acos/acos_card.h"
#include "hostile_card.h"
#include "reference_card.h"

namespace pcsc1c::testing::hostile {
namespace {

using C = CPCSCCard_ACOS;
const std::string kReader = "ACS ACR38U-CCID 00 00";
constexpr int kIterations = 200;

// The hex must give at least as many bytes as the block holds: copy_n takes block.size() bytes
// without checking, and bytes beyond that are ignored.
AcosBlock BlockOf(std::string_view hex) {
  const Bytes b = FromHex(hex);
  AcosBlock block{};
  std::copy_n(b.begin(), block.size(), block.begin());
  return block;
}
// FreshCard sets no keys, so this pair has to match what ReferenceAcosCard starts with, or no
// mutual authentication can succeed.
const AcosBlock kCardKey = BlockOf("0102030405060708");
const AcosBlock kTerminalKey = BlockOf("1112131415161718");
const AcosBlock kPurseKey = BlockOf("2122232425262728");

// A card with a binary file of 600 bytes besides the system files, so that
// the right answers reach every part of the file and purse commands.
std::shared_ptr<ReferenceAcosCard> FreshCard() {
  auto card = std::make_shared<ReferenceAcosCard>();
  card->files[0x3001].isBinary = true;
  card->files[0x3001].binary = Bytes(600, 0);
  // The record repeats facts of the file above: 0258 is 600, its length, and 3001 is its id.
  // Change them together.
  card->files[0xFF04].records[0] = FromHex("02580000300180");
  card->files[0xFF02].records[0] = FromHex("00000100");
  return card;
}

// Drive seeds each operation with the campaign seed plus its index here, so an entry added in the
// middle changes the answers every later one meets; append to keep known seeds valid.
std::vector<Op<C>> AcosOps() {
  FileDefinition file;
  file.fileId = 0x3002;
  file.recordLength = 8;
  file.recordCount = 4;
  // A plain command despite the name. The lambdas copy it because they outlive this function.
  const Bytes wrapped = FromHex("80B2000008");
  return {
      {"TransmitChecked", [](C& c) { c.TransmitChecked(FromHex("80B2000008"), 258); }},
      {"TransmitSM", [wrapped](C& c) { c.TransmitSM(wrapped); }},
      {"TransmitSMWithCommonSWCheck", [wrapped](C& c) { c.TransmitSMWithCommonSWCheck(wrapped); }},
      {"SelectFile", [](C& c) { c.SelectFile(0xFF00); }},
      {"ReadRecord",
       [](C& c) {
         // The selection is part of the call, not of a setup, so it meets spoiled answers too;
         // when it raises, that iteration never gets to the read.
         c.SelectFile(0xFF00);
         c.ReadRecord(0, 8);
       }},
      {"WriteRecord",
       [](C& c) {
         c.SelectFile(0xFF03);
         c.WriteRecord(FromHex("0102030405060708"), 1);
       }},
      {"ReadBinaryBlock",
       [](C& c) {
         c.SelectFile(0x3001);
         c.ReadBinaryBlock(10, 32);
       }},
      {"WriteBinaryBlock",
       [](C& c) {
         c.SelectFile(0x3001);
         c.WriteBinaryBlock(Bytes(32, 0x5A), 10);
       }},
      {"ClearCard", [](C& c) { c.ClearCard(); }},
      {"GetVersion", [](C& c) { c.GetVersion(); }},
      {"IsBuggedACOS3_KcKt", [](C& c) { c.IsBuggedACOS3_KcKt(); }},
      {"GetSerialNumber", [](C& c) { c.GetSerialNumber(); }},
      {"GetStage", [](C& c) { c.GetStage(); }},
      {"ReadManufacturerOptions", [](C& c) { c.ReadManufacturerOptions(); }},
      {"Manufacture", [](C& c) { c.Manufacture(0x00); }},
      {"ReadPersonalizationOptions", [](C& c) { c.ReadPersonalizationOptions(); }},
      {"Personalize", [](C& c) { c.Personalize(0x00, 0x00, 2, false); }},
      {"GetCardSpeed", [](C& c) { c.GetCardSpeed(); }},
      {"ReadFileDefinitionBlockEx", [](C& c) { c.ReadFileDefinitionBlockEx(0); }},
      {"WriteFileDefinitionBlockEx", [file](C& c) { c.WriteFileDefinitionBlockEx(1, file); }},
      {"WriteBinaryFileDefinitionBlock",
       [](C& c) { c.WriteBinaryFileDefinitionBlock(1, 0x3003, 300, 0, 0, 0x80); }},
      {"ZeroFileDefinitionBlock", [](C& c) { c.ZeroFileDefinitionBlock(2); }},
      {"ZeroAllFileDefinitionBlocksFrom", [](C& c) { c.ZeroAllFileDefinitionBlocksFrom(1); }},
      {"GetMemorySpace", [](C& c) { c.GetMemorySpace(); }},
      {"GetMaximumFileRecordsCount", [](C& c) { c.GetMaximumFileRecordsCount(8); }},
      {"GetMaximumBinaryFileSize", [](C& c) { c.GetMaximumBinaryFileSize(); }},
      {"ReadBinaryFile", [](C& c) { c.ReadBinaryFile(0x3001, 5, 500); }},
      {"WriteBinaryFile", [](C& c) { c.WriteBinaryFile(0x3001, Bytes(500, 0x3C), 7); }},
      {"GetChallenge", [](C& c) { c.GetChallenge(); }},
      {"MutualAuthenticate1", [](C& c) { c.MutualAuthenticate1(kCardKey, kTerminalKey); }},
      {"MutualAuthenticate3",
       [](C& c) { c.MutualAuthenticate3(kCardKey, kCardKey, kTerminalKey, kTerminalKey); }},
      {"Verify", [](C& c) { c.Verify(1, BlockOf("3132333435363738"), false); }},
      {"VerifyEncrypted", [](C& c) { c.Verify(1, BlockOf("3132333435363738"), true); },
       [](C& c) { c.MutualAuthenticate1(kCardKey, kTerminalKey); }},
      {"ChangePIN", [](C& c) { c.ChangePIN(BlockOf("3132333435363738"), false); }},
      {"WriteSecurityFile", [](C& c) { c.WriteSecurityFile(3, kPurseKey); }},
      {"WriteAccountSecurityFile1", [](C& c) { c.WriteAccountSecurityFile1(0, kPurseKey); }},
      {"WriteAccountSecurityFile3",
       [](C& c) { c.WriteAccountSecurityFile3(1, kPurseKey, kPurseKey); }},
      {"InitAccount", [](C& c) { c.InitAccount(0x11223344, 100, 100000, 1, 2); }},
      {"InquireAccount", [](C& c) { c.InquireAccount(0, kPurseKey, std::nullopt); }},
      {"InquireAccount3", [](C& c) { c.InquireAccount(1, kPurseKey, kPurseKey); }},
      {"Credit", [](C& c) { c.Credit(kPurseKey, std::nullopt, 50); }},
      {"Debit", [](C& c) { c.Debit(kPurseKey, std::nullopt, 20, false); }},
      {"RevokeDebit", [](C& c) { c.RevokeDebit(kPurseKey, kPurseKey, 20); }},
  };
}

// The card computes the right answers; the hostile layer spoils them. With
// secure messaging on, a session is restored before each call, so the
// spoiled answers are wrapped ones: bad MACs, wrong lengths, cut short.
void DriveAcos(bool secureMessaging) {
  // Each kind moves the seed on by 100, giving 6000, 6100, 6200 or 7000, 7100, 7200. Runs share no
  // seed while the list stays under 100 operations.
  std::uint32_t seed = secureMessaging ? 7000 : 6000;
  for (auto kind :
       {HostileCard::Kind::Random, HostileCard::Kind::Endless61, HostileCard::Kind::Endless6C}) {
    FakePcsc fake;
    fake.AddReader(kReader).protocol = SCARD_PROTOCOL_T0;
    // Kept as a shared pointer because prepare later swaps the inner card while the fake still
    // holds this one.
    auto hostile = std::make_shared<HostileCard>(FreshCard());
    fake.InsertCard(kReader, kAcosAtr, hostile);
    C card(fake.env());
    card.SetReaderName(std::u16string(kReader.begin(), kReader.end()));
    // An endless card varies only its second status byte, so 10 iterations do, but each call may
    // use at most 32 transmits. Random answers get 200 iterations and only the runaway limit.
    const bool endless = kind != HostileCard::Kind::Random;
    const Campaign run{std::string("ACOS") + (secureMessaging ? " with secure messaging" : ""),
                       seed, endless ? 10 : kIterations, kind, endless ? 32u : 0u};
    seed += 100;
    int prepared = 0;
    int wrapped = 0;  // calls made with a session and secure messaging on
    // Runs before each call, while the card answers honestly. The counters are captured by
    // reference, which holds because Drive finishes before they go out of scope.
    auto prepare = [secureMessaging, hostile, &prepared, &wrapped](C& c) {
      ++prepared;
      if (!c.Connected()) c.Connect();
      if (!secureMessaging) return;
      // A session that survived the previous call is reused; one that was lost or switched off is
      // built again below.
      if (c.Authenticated() && c.SMIsEnabled()) {
        ++wrapped;
        return;
      }
      try {
        c.MutualAuthenticate1(kCardKey, kTerminalKey);
      } catch (const CSrvExceptionBase&) {
        // The spoiled answers left the card out of step; start from a new one.
        hostile->inner = FreshCard();
        // If this fails too, the exception ends prepare and Drive swallows it. The call then still
        // runs, but counts in prepared and not in wrapped.
        c.MutualAuthenticate1(kCardKey, kTerminalKey);
      }
      c.SMEnable(true);
      ++wrapped;
    };
    Drive<C>(run, card, *hostile, fake, prepare, AcosOps());
    // Most calls must have met the card with secure messaging on, or the
    // wrapped answers went untested.
    if (secureMessaging) {
      // Strictly more than nine in ten, in whole numbers: of 1000 calls, 901 with a session pass
      // (9010 > 9000) and 900 do not.
      EXPECT_GT(wrapped * 10, prepared * 9) << run.where;
    }
  }
}

TEST(HostileAcos, EveryOperationEndsWithAnAnswerOrALibraryError) { DriveAcos(false); }

// Here prepare also authenticates and enables secure messaging, and the share of calls that had
// both is checked after each kind.
TEST(HostileAcos, EveryOperationUnderSecureMessagingEndsWithAnAnswerOrALibraryError) {
  DriveAcos(true);
}

}  // namespace
}  // namespace pcsc1c::testing::hostile
