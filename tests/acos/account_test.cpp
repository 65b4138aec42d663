// The purse against the reference card, which checks the terminal's MACs
// and signs its own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "acos_fixture.h"

namespace pcsc1c {
namespace {

using testing::Block;
using testing::FromHex;
using testing::Raised;
using testing::ReferenceAcosCard;
using testing::RefKey;
using testing::ToHex;

// The text Raised gives for CodedError::InvalidParameter, whose code is 0.
constexpr char kInvalid[] = "coded 0 from PCSCCard_ACOS";
const AcosBlock kKey = Block("2122232425262728");
// The second half of the 16-byte triple DES key whose first half is kKey.
const AcosBlock kRight = Block("3132333435363738");

class AcosAccountTest : public testing::AcosOnFake {
 protected:
  // Each call inserts a fresh card and connects to it, then sets the two option bytes and a
  // balance of 1000 directly in the card's state. Use the returned reference only until the next
  // call, which replaces the card.
  ReferenceAcosCard& Purse(std::uint8_t optionRegister = 0, std::uint8_t manufacturer = 0) {
    ReferenceAcosCard& ref = Reference();
    ref.files[0xFF02].records[0][0] = optionRegister;
    ref.files[0xFF01].records[0][0] = manufacturer;
    ref.balance = 1000;
    return ref;
  }
  // Counts commands by their instruction byte, the second of the APDU, as the card received them.
  // It hides the fixture's Sent(), which lists the transmitted commands as hex.
  std::size_t Sent(std::uint8_t ins) const {
    std::size_t n = 0;
    for (const Bytes& c : reference_->received) n += c[1] == ins ? 1u : 0u;
    return n;
  }
};

TEST_F(AcosAccountTest, InitAccountWritesTheRecordsInTheCardsOrder) {
  ReferenceAcosCard& ref = Reference();
  card_.InitAccount(0x11223344, 0x000102, 0x00FFFF, 0xC1C2C3C4, 0xD1D2D3D4);
  const char* expected[] = {"00000102", "00000400", "00000102", "00000400",
                            "00FFFF00", "44332211", "C1C2C3C4", "D1D2D3D4"};
  for (std::size_t r = 0; r < 8; ++r) EXPECT_EQ(ToHex(ref.files[0xFF05].records[r]), expected[r]);
  // Joins the record number of each D2 command into one string, because the file contents alone
  // would not show the order: records 0 and 2 go before 1 and 3.
  std::string order;
  for (const Bytes& c : ref.received) {
    if (c[1] == 0xD2) order += std::to_string(c[2]);
  }
  EXPECT_EQ(order, "02134567");

  // Balances take three bytes on the card, so 0x1000000 is the first value that does not fit. The
  // unchanged count shows that the refusal comes before any command.
  const std::size_t sent = Transmits();
  EXPECT_EQ(Raised([&] { card_.InitAccount(1, 0x1000000, 0, 0, 0); }), kInvalid);
  EXPECT_EQ(Raised([&] { card_.InitAccount(1, 0, 0x1000000, 0, 0); }), kInvalid);
  EXPECT_EQ(Transmits(), sent);
}

TEST_F(AcosAccountTest, PurseKeysGoToTheirRecords) {
  ReferenceAcosCard& ref = Reference();
  card_.WriteAccountSecurityFile1(2, kKey);
  EXPECT_EQ(ToHex(ref.files[0xFF06].records[2]), ToHex(kKey));
  // The two halves are split over records n and n + 4: for key 1 the right half goes to record 1
  // and the left half to record 5.
  card_.WriteAccountSecurityFile3(1, kKey, kRight);
  EXPECT_EQ(ToHex(ref.files[0xFF06].records[1]), ToHex(kRight));
  EXPECT_EQ(ToHex(ref.files[0xFF06].records[5]), ToHex(kKey));
  // Key numbers run from 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(Raised([&] { card_.WriteAccountSecurityFile1(4, kKey); }), kInvalid);
  EXPECT_EQ(Raised([&] { card_.WriteAccountSecurityFile3(4, kKey, kRight); }), kInvalid);
}

TEST_F(AcosAccountTest, InquiryReportsThePurseUnderEitherMacLength) {
  // Either manufacturer byte must give the same decoded purse; only the stretch of data under the
  // MAC differs. Purse makes a new card for each round.
  for (const std::uint8_t manufacturer : {std::uint8_t{0x00}, std::uint8_t{0x40}}) {
    ReferenceAcosCard& ref = Purse(0, manufacturer);
    ref.counter = 0x0102;
    ref.lastType = 2;
    const AccountInquiry q = card_.InquireAccount(2, kKey, std::nullopt);
    EXPECT_EQ(q.balance, 1000u);
    EXPECT_EQ(q.maximumBalance, 0xFFFFFFu);
    EXPECT_EQ(q.transactionCounter, 0x0102);
    EXPECT_EQ(q.AccountIdValue(), 0x11223344u);
    EXPECT_EQ(ToHex(q.creditReference), "C1C2C3C4");
    EXPECT_EQ(ToHex(q.debitReference), "D1D2D3D4");
    EXPECT_EQ(q.lastTransactionType, 2);
    // 25 bytes of answer and two status bytes.
    EXPECT_EQ(card_.Response().size(), 27u);
  }
}

TEST_F(AcosAccountTest, AWrongInquiryMacIsAnInvalidSignature) {
  ReferenceAcosCard& ref = Purse();
  // The card now signs with a different key from the one passed to the call, so the MAC comparison
  // on the terminal side fails.
  ref.purseKeys[0] = RefKey{FromHex("FFFFFFFFFFFFFFFF")};
  EXPECT_EQ(Raised([&] { card_.InquireAccount(0, kKey, std::nullopt); }),
            "acos 2 from PCSCCard_ACOS");
}

TEST_F(AcosAccountTest, InquiryArgumentsAreCheckedFirst) {
  Purse(0x02);
  EXPECT_EQ(Raised([&] { card_.InquireAccount(4, kKey, kRight); }), kInvalid);
  EXPECT_EQ(Transmits(), 0u);
  // Triple DES without the second key: the options are read, the purse is
  // not asked.
  EXPECT_EQ(Raised([&] { card_.InquireAccount(0, kKey, std::nullopt); }), kInvalid);
  EXPECT_EQ(Sent(0xE4), 0u);
}

TEST_F(AcosAccountTest, CreditDebitAndRevoke) {
  ReferenceAcosCard& ref = Purse();
  card_.Credit(kKey, std::nullopt, 500);
  EXPECT_EQ(ref.balance, 1500u);
  EXPECT_EQ(ref.counter, 1);
  card_.Debit(kKey, std::nullopt, 300, true);
  EXPECT_EQ(ref.balance, 1200u);
  // ACOS3 signs every debit, asked or not.
  card_.Debit(kKey, std::nullopt, 200, false);
  EXPECT_EQ(ref.balance, 1000u);
  // One more command follows a signed debit, which puts the debit itself second to last. Its P1 is
  // 01 although the argument was false.
  EXPECT_EQ(ToHex(ref.received[ref.received.size() - 2]).substr(0, 10), "80E601000B");
  card_.RevokeDebit(kKey, std::nullopt, 200);
  EXPECT_EQ(ref.balance, 1200u);
  // The credit, the two debits and the revocation each moved the counter by one.
  EXPECT_EQ(ref.counter, 4);
  // Five header bytes and a four-byte MAC; the amount itself is not sent.
  EXPECT_EQ(ref.received.back().size(), 9u);
  EXPECT_EQ(ToHex(ref.received.back()).substr(0, 10), "80E8000004");
}

// Each purse operation holds the card from its inquiry to its transaction,
// so nobody changes the purse between the MAC and the command it signs;
// the end leaves the card, though the ACOS card resets at a script's end.
TEST_F(AcosAccountTest, EachPurseOperationIsOneTransactionThatLeavesTheCard) {
  ReferenceAcosCard& ref = Purse();
  ASSERT_EQ(card_.DisconnectDisposition(), static_cast<DWORD>(SCARD_RESET_CARD));
  const std::function<void()> operations[] = {
      [&] { card_.Credit(kKey, std::nullopt, 5); },
      [&] { card_.Debit(kKey, std::nullopt, 2, true); },
      [&] { card_.RevokeDebit(kKey, std::nullopt, 2); },
      [&] { card_.InquireAccount(0, kKey, std::nullopt); },
      [&] { card_.WriteAccountSecurityFile3(1, kKey, kRight); },
  };
  for (const auto& operation : operations) {
    fake_.ClearCalls();
    operation();
    std::vector<std::string> held{"Begin"};
    held.insert(held.end(), Transmits(), "Transmit");
    held.push_back("End 0");
    EXPECT_GT(Transmits(), 1u);
    EXPECT_EQ(fake_.TransactionTrace(), held);
  }
  EXPECT_EQ(ref.balance, 1005u);
  // A refused debit ends the transaction too.
  fake_.ClearCalls();
  EXPECT_NE(Raised([&] { card_.Debit(kKey, std::nullopt, 100000, true); }), "nothing");
  const auto trace = fake_.TransactionTrace();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace.front(), "Begin");
  EXPECT_EQ(trace.back(), "End 0");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "Begin"), 1);
}

TEST_F(AcosAccountTest, TripleDesPurse) {
  ReferenceAcosCard& ref = Purse(0x02);
  // All four keys get the same 16 bytes, kKey followed by kRight, so one pair of arguments serves
  // the inquiry, the credit and the debit.
  ref.purseKeys = {RefKey{FromHex("2122232425262728 3132333435363738")},
                   RefKey{FromHex("2122232425262728 3132333435363738")},
                   RefKey{FromHex("2122232425262728 3132333435363738")},
                   RefKey{FromHex("2122232425262728 3132333435363738")}};
  card_.Credit(kKey, kRight, 7);
  card_.Debit(kKey, kRight, 5, true);
  EXPECT_EQ(ref.balance, 1002u);
  EXPECT_EQ(Raised([&] { card_.Credit(kKey, std::nullopt, 7); }), kInvalid);
}

TEST_F(AcosAccountTest, SessionEncryptedMacsNeedAnAuthentication) {
  ReferenceAcosCard& ref = Purse(0x40);
  // The inquiry goes plain; the credit's MAC cannot be made.
  EXPECT_EQ(Raised([&] { card_.Credit(kKey, std::nullopt, 1); }), "acos 8 from PCSCCard_ACOS");
  EXPECT_EQ(Sent(0xE4), 1u);
  EXPECT_EQ(Sent(0xE2), 0u);
  EXPECT_EQ(ref.balance, 1000u);
  // The inquiry MAC too: the card refuses to sign without a session.
  ref.files[0xFF02].records[0][0] = 0x40 | 0x80;
  EXPECT_EQ(Raised([&] { card_.Credit(kKey, std::nullopt, 1); }), "coded 17 from PCSCCard_ACOS");
  // Authenticating with the card's own keys opens the session that both kinds of MAC need. The
  // three operations then give 1000 + 1 - 2 + 2 = 1001.
  card_.MutualAuthenticate1(Block(ToHex(ref.cardKey.key)), Block(ToHex(ref.terminalKey.key)));
  card_.Credit(kKey, std::nullopt, 1);
  card_.Debit(kKey, std::nullopt, 2, true);
  card_.RevokeDebit(kKey, std::nullopt, 2);
  EXPECT_EQ(ref.balance, 1001u);
}

TEST_F(AcosAccountTest, TheCardRefusesWhatTheLayerDoesNotCheck) {
  ReferenceAcosCard& ref = Purse();
  // More than the balance: the card's refusal, the purse untouched.
  EXPECT_EQ(Raised([&] { card_.Debit(kKey, std::nullopt, 1001, false); }),
            "acos 0 from PCSCCard_ACOS");
  EXPECT_EQ(ref.balance, 1000u);
  // The transaction counter is at the top of its 16 bits, so the card refuses another transaction.
  ref.counter = 0xFFFF;
  EXPECT_EQ(Raised([&] { card_.Credit(kKey, std::nullopt, 1); }), "acos 1 from PCSCCard_ACOS");
  ref.counter = 0;
  ref.spoilCertificate = true;
  EXPECT_EQ(Raised([&] { card_.Debit(kKey, std::nullopt, 1, true); }), "acos 2 from PCSCCard_ACOS");
  EXPECT_EQ(ref.balance, 999u);  // the card took the debit; nothing is undone

  // Amounts are three bytes wide too, and a larger one is refused before even the inquiry goes
  // out.
  const std::size_t sent = Transmits();
  EXPECT_EQ(Raised([&] { card_.Credit(kKey, std::nullopt, 0x1000000); }), kInvalid);
  EXPECT_EQ(Raised([&] { card_.Debit(kKey, std::nullopt, 0x1000000, false); }), kInvalid);
  EXPECT_EQ(Raised([&] { card_.RevokeDebit(kKey, std::nullopt, 0x1000000); }), kInvalid);
  EXPECT_EQ(Transmits(), sent);
}

TEST_F(AcosAccountTest, Acos2DebitsWithoutCertificate) {
  ReferenceAcosCard& ref = Purse();
  // A version record of zeros stands for version 1, where a debit cannot be signed. Asking for a
  // certificate is therefore refused before the debit is sent.
  ref.files[0xFF00].records[1] = FromHex("0000000000000000");
  EXPECT_EQ(Raised([&] { card_.Debit(kKey, std::nullopt, 1, true); }),
            "coded 9 from PCSCCard_ACOS");
  EXPECT_EQ(Sent(0xE6), 0u);
  card_.Debit(kKey, std::nullopt, 1, false);
  // Without a certificate P1 is 00 and nothing follows the debit, so it is the last command
  // received.
  EXPECT_EQ(ToHex(ref.received.back()).substr(0, 10), "80E600000B");
  EXPECT_EQ(ref.balance, 999u);
}

}  // namespace
}  // namespace pcsc1c
