// Codes, keys, mutual authentication, the session key and secure messaging,
// against the reference card where the answers depend on the terminal's
// random numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include "acos_fixture.h"
#include "cards/acos/acos_terminal_random.h"
#include "crypto/md5.h"

namespace pcsc1c {
namespace {

using testing::Block;
using testing::Cat;
using testing::FromHex;
using testing::kAcsReader;
using testing::Raised;
using testing::RefBlock;
using testing::ReferenceAcosCard;
using testing::RefKey;
using testing::S;
using testing::Slice;
using testing::ToBytes;
using testing::ToHex;
using testing::Xor;

// Terminal code and reference card compute the same cryptograms separately, and the tests compare
// both ends. The helpers below read through reference_, so a test calls Reference() before using
// them.
class AcosSecurityTest : public testing::AcosOnFake {
 protected:
  // The card's keys as the terminal holds them.
  AcosBlock Kc() const { return Block(ToHex(reference_->cardKey.key)); }
  // Read from the card at the time of the call, so a key that a test has replaced is picked up.
  AcosBlock Kt() const { return Block(ToHex(reference_->terminalKey.key)); }
  void Authenticate1() { card_.MutualAuthenticate1(Kc(), Kt()); }
  // Whether everything since `from` but SELECT FILE and the fetching of
  // wrapped answers went out wrapped.
  bool OnlyWrappedSince(std::size_t from) const {
    // Class byte 8C marks a wrapped command. With class 80 just A4 (SELECT FILE) and C0 (fetching
    // an answer) pass, so a plain 80 B2 read makes the result false. An empty range gives true.
    for (std::size_t i = from; i < reference_->received.size(); ++i) {
      const Bytes& c = reference_->received[i];
      const bool plainByDesign = c[0] == 0x80 && (c[1] == 0xA4 || c[1] == 0xC0);
      if (!plainByDesign && c[0] != 0x8C) return false;
    }
    return true;
  }
};

TEST_F(AcosSecurityTest, DesAuthenticationDerivesTheCardsSessionKey) {
  ReferenceAcosCard& ref = Reference();
  const AcosBlock sk = card_.MutualAuthenticate1(Kc(), Kt());
  ASSERT_TRUE(ref.session);
  EXPECT_EQ(ToHex(sk), ToHex(ref.session->key));
  EXPECT_TRUE(card_.Authenticated());
  // The sequence starts as six zero bytes and the last two bytes of the card's challenge
  // 1122334455667788.
  EXPECT_EQ(ToHex(card_.Sequence()), "0000000000007788");

  AcosBlock block = Block("0001020304050607");
  // Works in place: the block is compared with the reference DES result, then turned back into the
  // original by the decryption.
  card_.EncryptWithSessionKey(block);
  EXPECT_EQ(ToHex(block), ToHex(RefBlock(*ref.session, FromHex("0001020304050607"), true)));
  card_.DecryptWithSessionKey(block);
  EXPECT_EQ(ToHex(block), "0001020304050607");
}

TEST_F(AcosSecurityTest, TripleDesAuthentication) {
  ReferenceAcosCard& ref = Reference();
  // The card holds each triple-DES key as 16 bytes, left half first. The terminal call takes the
  // same keys as four halves: card left, card right, terminal left, terminal right.
  ref.cardKey = RefKey{FromHex("0102030405060708A1A2A3A4A5A6A7A8")};
  ref.terminalKey = RefKey{FromHex("1112131415161718B1B2B3B4B5B6B7B8")};
  const auto [left, right] =
      card_.MutualAuthenticate3(Block("0102030405060708"), Block("A1A2A3A4A5A6A7A8"),
                                Block("1112131415161718"), Block("B1B2B3B4B5B6B7B8"));
  ASSERT_TRUE(ref.session);
  EXPECT_EQ(ToHex(left) + ToHex(right), ToHex(ref.session->key));
  AcosBlock block = Block("0001020304050607");
  // The same call as after a single DES authentication; the reference result shows that both
  // halves of the session key are now used.
  card_.EncryptWithSessionKey(block);
  EXPECT_EQ(ToHex(block), ToHex(RefBlock(*ref.session, FromHex("0001020304050607"), true)));
}

TEST_F(AcosSecurityTest, AWrongCardKeyFailsTheCheck) {
  Reference();
  // With the right terminal key the card accepts the command, so the mismatch shows up when the
  // terminal checks the card's answer under a session key derived from the wrong card key.
  EXPECT_EQ(Raised([&] { card_.MutualAuthenticate1(Block("FFFFFFFFFFFFFFFF"), Kt()); }),
            "coded 11 from PCSCCard_ACOS");
  EXPECT_FALSE(card_.Authenticated());
  AcosBlock block{};
  EXPECT_EQ(Raised([&] { card_.EncryptWithSessionKey(block); }), "acos 8 from PCSCCard_ACOS");
  // The card itself refuses a wrong terminal key.
  EXPECT_EQ(Raised([&] { card_.MutualAuthenticate1(Kc(), Block("FFFFFFFFFFFFFFFF")); }),
            "coded 17 from PCSCCard_ACOS");
}

// Answers the three commands of an authentication as it is told.
class ShapedCard : public testing::FakeCard {
 public:
  ShapedCard(std::string challenge, std::string authenticate, std::string response)
      : challenge_(FromHex(challenge)),
        authenticate_(FromHex(authenticate)),
        response_(FromHex(response)) {}
  // Dispatches on the instruction byte: 84 asks for the challenge and 82 authenticates. Every
  // other command gets the third answer, which serves the fetch that follows a 61 08.
  Bytes Apdu(const Bytes& c) override {
    if (c[1] == 0x84) return challenge_;
    if (c[1] == 0x82) return authenticate_;
    return response_;
  }

 private:
  Bytes challenge_, authenticate_, response_;
};

TEST_F(AcosSecurityTest, AuthenticationAnswersOfTheWrongShape) {
  const struct {
    const char* challenge;
    const char* authenticate;
    const char* response;
  } cases[] = {
      {"112233445566779000", "6108", "01020304050607089000"},    // a short challenge
      {"11223344556677889000", "9000", "01020304050607089000"},  // nothing pending
      {"11223344556677889000", "6108", "010203040506079000"},    // a short answer
      {"11223344556677889000", "6985", "01020304050607089000"},  // refused
  };
  // Wrong lengths and a missing 61 08 count as malformed answers, code 10. The 6985 of the last
  // case is a proper refusal by the card and keeps its own code, 17.
  const char* raised[] = {"coded 10 from PCSCCard_ACOS", "coded 10 from PCSCCard_ACOS",
                          "coded 10 from PCSCCard_ACOS", "coded 17 from PCSCCard_ACOS"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case puts in a fresh card and connects again, so no state of the previous failure
    // carries over.
    fake_.InsertCard(
        kAcsReader, testing::kAcosAtr,
        std::make_shared<ShapedCard>(cases[i].challenge, cases[i].authenticate, cases[i].response));
    card_.SetReaderName(testing::U16(kAcsReader));
    card_.Connect();
    EXPECT_EQ(Raised([&] {
                card_.MutualAuthenticate1(Block("0102030405060708"), Block("1112131415161718"));
              }),
              raised[i])
        << i;
    EXPECT_FALSE(card_.Authenticated());
  }
}

TEST_F(AcosSecurityTest, SessionKeyOperationsNeedASession) {
  AcosBlock block{};
  // No card is connected yet, and that is reported ahead of the missing session: the error comes
  // from PCSCCard, not PCSCCard_ACOS.
  EXPECT_EQ(Raised([&] { card_.EncryptWithSessionKey(block); }), "coded 4 from PCSCCard");
  Reference();
  EXPECT_EQ(Raised([&] { card_.EncryptWithSessionKey(block); }), "acos 8 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.DecryptWithSessionKey(block); }), "acos 8 from PCSCCard_ACOS");
  Authenticate1();
  card_.SMEnable(true);
  // Disconnecting ends the session and secure messaging.
  card_.Disconnect();
  EXPECT_FALSE(card_.Authenticated());
  EXPECT_FALSE(card_.SMIsEnabled());
  // Connecting again does not bring the session back; a new authentication is needed.
  card_.Connect();
  EXPECT_EQ(Raised([&] { card_.EncryptWithSessionKey(block); }), "acos 8 from PCSCCard_ACOS");
}

TEST_F(AcosSecurityTest, SecureMessagingOverRecordsAndBinaryFiles) {
  ReferenceAcosCard& ref = Reference();
  // Sets up one binary file of 600 bytes (0258) with index 0. Its definition block in FF04 carries
  // id 3001 and the binary flag 80, and the third byte of the FF02 record gives the number of
  // files, 1.
  ref.files[0x3001].isBinary = true;
  ref.files[0x3001].binary = Bytes(600, 0);
  ref.files[0x3001].index = 0;
  ref.files[0xFF04].records[0] = FromHex("02580000300180");
  ref.files[0xFF02].records[0] = FromHex("00000100");
  Authenticate1();
  card_.SMEnable(true);
  // Taken after the authentication, whose own commands go out plain and would fail the check.
  const std::size_t from = ref.received.size();

  card_.SelectFile(0xFF01);
  card_.WriteRecord(FromHex("41424344"), 0);
  card_.ReadRecord(0, 4);
  EXPECT_EQ(ResponseHex(), "414243449000");
  EXPECT_EQ(card_.StatusWord(), 0x9000);
  // Each wrapped exchange advances the sequence by two, one for the command and one for the
  // answer. The write and the read take 7788 to 778C; SELECT FILE goes plain and does not count.
  EXPECT_EQ(ToHex(card_.Sequence()), "000000000000778C");

  Bytes data(600);
  // Multiples of 7 repeat after 256 positions, not after 240, so a chunk written or read at a
  // neighbouring chunk's offset would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  card_.WriteBinaryFile(0x3001, data, 0);
  // Compares what the card stored after opening the wrapped commands, so a matching error in the
  // terminal's wrapping and unwrapping could not hide.
  EXPECT_EQ(ref.files[0x3001].binary, data);
  card_.ReadBinaryFile(0x3001, 0, 600);
  EXPECT_EQ(card_.Response(), data);
  EXPECT_TRUE(OnlyWrappedSince(from));

  // A refusal inside comes back wrapped and is raised as the card meant it.
  EXPECT_EQ(Raised([&] { card_.ReadRecord(9, 4); }), "coded 16 from PCSCCard_ACOS");
  EXPECT_EQ(card_.StatusWord(), 0x6A83);
}

TEST_F(AcosSecurityTest, ASpoiledAnswerMacIsRaisedAndMessagingGoesOn) {
  ReferenceAcosCard& ref = Reference();
  Authenticate1();
  card_.SMEnable(true);
  card_.SelectFile(0xFF00);
  ref.spoilNextMac = true;
  // The answer's MAC is checked before its content is used: acos 6 is raised instead of returning
  // the record.
  EXPECT_EQ(Raised([&] { card_.ReadRecord(0, 8); }), "acos 6 from PCSCCard_ACOS");
  // The host sees the wrapped answer as the card sent it.
  EXPECT_EQ(card_.Response()[0], 0x87);
  // The sequence moves on by two although the MAC was wrong, as on the card. Both sides stay in
  // step, which is why the next read works without a new authentication.
  EXPECT_EQ(ToHex(card_.Sequence()), "000000000000778A");
  card_.ReadRecord(0, 8);
  EXPECT_EQ(ResponseHex(), "01020304050607089000");
}

// Without a session key there is nothing to wrap under: secure messaging
// is refused before anything is sent, and a session that ends while it is
// on stops it sending too.
TEST_F(AcosSecurityTest, SecureMessagingNeedsASession) {
  Reference();
  EXPECT_EQ(Raised([&] { card_.SMEnable(true); }), "acos 8 from PCSCCard_ACOS");
  EXPECT_FALSE(card_.SMIsEnabled());
  // Switching off needs no session, and neither call sends anything.
  card_.SMEnable(false);
  EXPECT_EQ(Transmits(), 0u);

  Authenticate1();
  card_.SMEnable(true);
  // A bare command without Le goes out plain.
  card_.TransmitSM(FromHex("8030000000"));
  EXPECT_EQ(ToHex(reference_->received.back()), "8030000000");
  // Four bytes lack the fifth header byte, so the command is refused.
  EXPECT_EQ(Raised([&] { card_.TransmitSM(FromHex("80B20100")); }), "coded 0 from PCSCCard_ACOS");

  // A failed authentication ends the session but leaves secure messaging switched on. From here
  // on, sending must be refused and not fall back to plain commands the caller expected to be
  // wrapped.
  EXPECT_EQ(Raised([&] { card_.MutualAuthenticate1(Block("FFFFFFFFFFFFFFFF"), Kt()); }),
            "coded 11 from PCSCCard_ACOS");
  // Counted after the failed authentication, which has exchanges of its own.
  const std::size_t sent = Transmits();
  EXPECT_EQ(Raised([&] { card_.TransmitSM(FromHex("80B2000008")); }), "acos 8 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.ReadRecord(0, 8); }), "acos 8 from PCSCCard_ACOS");
  EXPECT_EQ(Transmits(), sent);
  // Plain traffic resumes once the caller switches secure messaging off explicitly.
  card_.SMEnable(false);
  card_.SelectFile(0xFF00);
  card_.ReadRecord(0, 8);
  EXPECT_EQ(ResponseHex(), "01020304050607089000");
}

// The key a failed authentication derived, and the key of the session it
// replaced, are gone from the card object once it fails.
class AcosSessionKeyTest : public AcosSecurityTest {
 protected:
  // Scans the raw bytes of the card object itself, not memory it may point to. The tests therefore
  // first assert that a live session key is found; without that, not finding it later would prove
  // nothing.
  bool Holds(const Bytes& key) const {
    const auto* object = reinterpret_cast<const std::uint8_t*>(&card_);
    return std::search(object, object + sizeof card_, key.begin(), key.end()) !=
           object + sizeof card_;
  }
  // The terminal's random of the last MUTUAL AUTHENTICATE, sent in clear.
  Bytes LastRndT() const {
    // Goes backwards to get the latest attempt. The command is 5 header bytes, an 8-byte
    // cryptogram and then the random, which therefore starts at byte 13. Without such a command
    // the result is empty.
    for (auto c = reference_->received.rbegin(); c != reference_->received.rend(); ++c) {
      if ((*c)[1] == 0x82) return Slice(*c, 13, 8);
    }
    return {};
  }
};

TEST_F(AcosSessionKeyTest, AFailedDesAuthenticationLeavesNoKeyBehind) {
  ReferenceAcosCard& ref = Reference();
  const Bytes previous = ToBytes(card_.MutualAuthenticate1(Kc(), Kt()));
  ASSERT_TRUE(Holds(previous));
  const Bytes wrongKc = FromHex("FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Raised([&] { card_.MutualAuthenticate1(Block(ToHex(wrongKc)), Kt()); }),
            "coded 11 from PCSCCard_ACOS");
  // Repeats the terminal's derivation with the wrong card key: the challenge encrypted under it,
  // XORed with the terminal's random, then encrypted under the terminal key. The random changes
  // per attempt, so it has to be taken from the failed command.
  const Bytes derived = RefBlock(
      ref.terminalKey, Xor(RefBlock(RefKey{wrongKc}, ref.challenge, true), LastRndT()), true);
  EXPECT_FALSE(Holds(derived));
  EXPECT_FALSE(Holds(previous));
  EXPECT_FALSE(card_.Authenticated());
}

TEST_F(AcosSessionKeyTest, AFailedTripleDesAuthenticationLeavesNoKeyBehind) {
  ReferenceAcosCard& ref = Reference();
  ref.cardKey = RefKey{FromHex("0102030405060708A1A2A3A4A5A6A7A8")};
  ref.terminalKey = RefKey{FromHex("1112131415161718B1B2B3B4B5B6B7B8")};
  const AcosBlock ktLeft = Block("1112131415161718");
  const AcosBlock ktRight = Block("B1B2B3B4B5B6B7B8");
  const auto [left, right] = card_.MutualAuthenticate3(Block("0102030405060708"),
                                                       Block("A1A2A3A4A5A6A7A8"), ktLeft, ktRight);
  ASSERT_TRUE(Holds(ToBytes(left)));
  const AcosBlock wrong = Block("FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Raised([&] { card_.MutualAuthenticate3(wrong, wrong, ktLeft, ktRight); }),
            "coded 11 from PCSCCard_ACOS");
  // The right half comes from the terminal's random and key alone.
  const Bytes derivedRight =
      RefBlock(RefKey{FromHex("B1B2B3B4B5B6B7B81112131415161718")}, LastRndT(), true);
  // The right half is derived under the terminal key with its halves swapped, B1.. before 11.., so
  // the wrong card key does not alter the value searched for.
  EXPECT_FALSE(Holds(derivedRight));
  EXPECT_FALSE(Holds(ToBytes(left)));
  EXPECT_FALSE(Holds(ToBytes(right)));
  EXPECT_FALSE(card_.Authenticated());
}

TEST_F(AcosSecurityTest, WrongCodesCountDownThenBlock) {
  ReferenceAcosCard& ref = Reference();
  // A code starts with three tries. The first failure answers 63C2, two left, and the second still
  // raises 11. The third uses up the last try and raises 12, after which even the right code is
  // refused.
  ref.codes[1] = {FromHex("31323334FFFFFFFF")};
  const AcosBlock wrong = Block("3132333500000000");
  EXPECT_EQ(Raised([&] { card_.Verify(1, wrong, false); }), "coded 11 from PCSCCard_ACOS");
  EXPECT_EQ(card_.StatusWord(), 0x63C2);
  EXPECT_EQ(Raised([&] { card_.Verify(1, wrong, false); }), "coded 11 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.Verify(1, wrong, false); }), "coded 12 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.Verify(1, Block("31323334FFFFFFFF"), false); }),
            "coded 12 from PCSCCard_ACOS");

  ref.codes[2] = {FromHex("0102030405060708")};
  card_.Verify(2, Block("0102030405060708"), false);
  // P1 carries the code number, and with the last argument false the eight code bytes go out as
  // they are.
  EXPECT_EQ(ToHex(ref.received.back()), "80200200080102030405060708");

  // Code numbers outside 1-7 are refused before anything is sent.
  const std::size_t sent = Transmits();
  EXPECT_EQ(Raised([&] { card_.Verify(0, wrong, false); }), "coded 0 from PCSCCard_ACOS");
  EXPECT_EQ(Raised([&] { card_.Verify(8, wrong, false); }), "coded 0 from PCSCCard_ACOS");
  EXPECT_EQ(Transmits(), sent);
}

TEST_F(AcosSecurityTest, CodesThroughTheSessionKey) {
  ReferenceAcosCard& ref = Reference();
  Authenticate1();
  const Bytes code = FromHex("31323334FFFFFFFF");
  // The card's stored value is the code already encrypted under the session key, so Verify
  // succeeds if the terminal sends exactly that encryption.
  ref.codes[3] = {RefBlock(*ref.session, code, true)};
  card_.Verify(3, Block(ToHex(code)), true);

  // A new PIN goes the other way: it is sent decrypted under the session key, and encrypting what
  // arrives gives the PIN back. Using the same direction as Verify would store a different PIN.
  card_.ChangePIN(Block("3939393939393939"), true);
  EXPECT_EQ(ToHex(ref.received.back()),
            "8024000008" + ToHex(RefBlock(*ref.session, FromHex("3939393939393939"), false)));
}

TEST_F(AcosSecurityTest, BinaryCodesFromText) {
  const auto code = [](std::string_view text) {
    return ToHex(CPCSCCard_ACOS::MakeBinaryCode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  };
  // Short text is filled up with FF to eight bytes, so empty text gives eight FF. Nine characters
  // are refused, not cut off.
  EXPECT_EQ(code("1234"), "31323334FFFFFFFF");
  EXPECT_EQ(code(""), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(code("12345678"), "3132333435363738");
  EXPECT_EQ(Raised([&] { code("123456789"); }), "coded 13 from PCSCCard_ACOS");
}

TEST_F(AcosSecurityTest, KeyRecordsOfTheBuggedRevisionMoveDown) {
  const struct {
    std::uint8_t memoryByte;
    std::uint8_t record;
    std::size_t written;
  } cases[] = {{8, 12, 11}, {8, 13, 12}, {8, 11, 11}, {8, 2, 2}, {24, 12, 12}, {24, 13, 13}};
  for (const auto& c : cases) {
    ReferenceAcosCard& ref = Reference(c.memoryByte);
    card_.WriteSecurityFile(c.record, Block("A0A1A2A3A4A5A6A7"));
    // Checks all 14 records, so a write to a second place would be seen too. Each case has its own
    // card, and earlier keys cannot linger.
    for (std::size_t r = 0; r < 14; ++r) {
      EXPECT_EQ(ToHex(ref.files[0xFF03].records[r]),
                r == c.written ? "A0A1A2A3A4A5A6A7" : "0000000000000000")
          << int{c.memoryByte} << " " << int{c.record} << " " << r;
    }
  }
  // Records are numbered 0 to 13, so 14 is the first one refused.
  EXPECT_EQ(Raised([&] { card_.WriteSecurityFile(14, Block("A0A1A2A3A4A5A6A7")); }),
            "coded 0 from PCSCCard_ACOS");
}

TEST(AcosTerminalRandom, MixesEveryInputThenDigests) {
  TerminalEntropy e;
  e.timestampCounter = 0x0102030405060708;
  e.utcTime = {2026, 12, 3, 23, 18, 5, 59, 999};
  e.processId = 0x1234;
  e.threadId = 0x5678;
  // Negative on purpose: it must be widened with its sign, so the seed below is XORed with
  // FFFFFFFFFFFFFFF0 and the upper half changes too.
  e.seedAddress = -16;
  e.systemRandom = Block("A1A2A3A4A5A6A7A8");

  // The seed as the Part mixes it, little-endian fields throughout.
  std::uint64_t seed = e.timestampCounter;
  const std::uint16_t* t = e.utcTime.data();
  // The eight 16-bit time fields form two 64-bit words of four fields each, the first field in the
  // lowest bits.
  seed ^= std::uint64_t{t[0]} | std::uint64_t{t[1]} << 16 | std::uint64_t{t[2]} << 32 |
          std::uint64_t{t[3]} << 48;
  seed ^= std::uint64_t{t[4]} | std::uint64_t{t[5]} << 16 | std::uint64_t{t[6]} << 32 |
          std::uint64_t{t[7]} << 48;
  // The process id and the shifted thread id combine in 32 bits to 56781234, which changes just
  // the lower half of the seed.
  seed ^= 0x1234u ^ (0x5678u << 16);
  seed ^= 0xFFFFFFFFFFFFFFF0u;
  seed ^= 0xA8A7A6A5A4A3A2A1u;
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(seed >> (8 * i));
  std::uint8_t digest[16];
  crypto::Md5Digest(bytes, 8, digest);
  // The random is the first 8 of the 16 digest bytes.
  EXPECT_EQ(ToHex(TerminalRandomFromEntropy(e)), ToHex(digest, 8));

  TerminalEntropy other = e;
  other.systemRandom[0] ^= 1;
  // One flipped input bit must change the result; the check after it asks that two successive real
  // randoms differ.
  EXPECT_NE(ToHex(TerminalRandomFromEntropy(other)), ToHex(TerminalRandomFromEntropy(e)));
  EXPECT_NE(ToHex(MakeTerminalRandom()), ToHex(MakeTerminalRandom()));
}

}  // namespace
}  // namespace pcsc1c
