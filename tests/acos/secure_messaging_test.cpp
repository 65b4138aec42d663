/*
 * Tests the sequence block, the wrapping of commands and the opening of answers directly, with no
 * card, for DES and triple-DES session keys. Expected bytes are assembled by hand and with the
 * tests' own crypto. Wrapping and opening each advance the sequence block before using it as the
 * starting vector, so a block seeded at 7788 is matched against cryptograms and MACs computed with
 * 7789.
 */
#include <gtest/gtest.h>

#include "acos_fixture.h"
#include "cards/acos/acos_secure_messaging.h"
#include "reference_crypto.h"

namespace pcsc1c {
namespace {

using testing::Block;
using testing::Cat;
using testing::FromHex;
using testing::Pad80;
using testing::Raised;
using testing::RefCbc;
using testing::RefKey;
using testing::RefMac;
using testing::Slice;
using testing::ToBytes;
using testing::ToHex;

// A session key of either kind, and the same key as the tests' own crypto
// sees it.
struct KeyCase {
  const char* name;
  const char* hex;
};
const KeyCase kKeys[] = {
    {"DES", "0123456789ABCDEF"},
    {"3DES", "0123456789ABCDEFFEDCBA9876543210"},
};

// Splits the key's hex into the halves the code under test expects: bytes 0-7 go left, and bytes
// 8-15 go right only for a 16-byte key. For single DES the right half stays as constructed.
AcosSessionKey SessionOf(const KeyCase& k) {
  const Bytes b = FromHex(k.hex);
  AcosSessionKey key;
  std::copy_n(b.begin(), 8, key.left.begin());
  key.tripleDes = b.size() == 16;
  if (key.tripleDes) std::copy_n(b.begin() + 8, 8, key.right.begin());
  return key;
}

const AcosBlock kChallenge = Block("1122334455667788");

TEST(AcosSequence, SeededFromTheChallengeAndCounted) {
  SequenceBlock s = SequenceFromChallenge(kChallenge);
  // Only the last two bytes of the challenge survive, 77 88; the first six are zeroed. Two
  // advances then give 7788 + 2 = 778A.
  EXPECT_EQ(ToHex(s), "0000000000007788");
  AdvanceSequence(s);
  AdvanceSequence(s);
  EXPECT_EQ(ToHex(s), "000000000000778A");

  // The counter is 16 bits wide, in bytes 6 and 7. FFFF wraps to 0000 and leaves the 12 in byte 5
  // alone, while 00FF carries normally into byte 6.
  SequenceBlock top = Block("0000000000 12 FFFF");
  AdvanceSequence(top);
  EXPECT_EQ(ToHex(top), "0000000000120000");  // the carry out of byte 6 is lost
  SequenceBlock carry = Block("00000000000000FF");
  AdvanceSequence(carry);
  EXPECT_EQ(ToHex(carry), "0000000000000100");
}

TEST(AcosSecureMessaging, CommandWithLeOnly) {
  for (const KeyCase& k : kKeys) {
    const AcosSessionKey key = SessionOf(k);
    SequenceBlock s = SequenceFromChallenge(kChallenge);
    const WrappedCommand w = WrapCommand(key, s, FromHex("80B2010008"));
    const Bytes seq = FromHex("0000000000007789");
    EXPECT_EQ(ToHex(s), ToHex(seq)) << k.name;
    // The MAC input is 89 04, the header with class 8C, then Le as the object 97 01 08: nine
    // bytes, padded with 80 and six zeros to sixteen. The 89 04 prefix is only MACed and does not
    // appear in the bytes sent. Lc is 09, three bytes for the 97 object and six for the 8E object.
    const Bytes mac = RefMac({FromHex(k.hex)}, seq, FromHex("89048CB20100970108"), true);
    EXPECT_EQ(ToHex(w.bytes),
              "8CB2010009970108"
              "8E04" +
                  ToHex(Slice(mac, 0, 4)))
        << k.name;
    EXPECT_EQ(ToHex(w.header), "8CB20100");
    // The original P3 is kept beside the wrapped bytes because opening the answer needs it: it
    // decides whether a bare status is acceptable.
    EXPECT_EQ(w.p3, 8);
  }
}

TEST(AcosSecureMessaging, CommandWithDataIsEncryptedAndPadded) {
  const struct {
    const char* command;
    const char* data;
    // The number of bytes added to fill the last block, sent in clear inside the 87 object: 3 data
    // bytes need 5, 11 need 5, and 8 need none.
    std::uint8_t padding;
  } commands[] = {
      {"80D2000003", "010203", 5},
      {"80D2020008", "0102030405060708", 0},
      {"80D000100B", "0102030405060708090A0B", 5},
      {"8020010008", "31323334FFFFFFFF", 0},
  };
  for (const KeyCase& k : kKeys) {
    const RefKey ref{FromHex(k.hex)};
    for (const auto& c : commands) {
      const Bytes data = FromHex(c.data);
      const Bytes command = Cat(FromHex(c.command), data);
      SequenceBlock s = SequenceFromChallenge(kChallenge);
      const WrappedCommand w = WrapCommand(SessionOf(k), s, command);

      const Bytes seq = FromHex("0000000000007789");
      const Bytes y = RefCbc(ref, seq, Pad80(data), true);
      // The length byte counts the padding indicator as well as the cryptogram, so 3 data bytes
      // give 87 09 05 and eight encrypted bytes.
      const Bytes object87 = Cat({0x87, static_cast<std::uint8_t>(y.size() + 1), c.padding}, y);
      // The MAC covers the header with class 8C, then the cryptogram object.
      const Bytes header = Cat({0x8C}, Slice(command, 1, 3));
      const Bytes macInput = Cat(Cat({0x89, 0x04}, header), object87);
      // Six bytes of 89 04 and header plus three in front of the cryptogram make 9. Lc comes to
      // the same number by another route: 3 bytes in front of the cryptogram and 6 for the 8E
      // object.
      EXPECT_EQ(macInput.size(), y.size() + 9);
      const Bytes mac = RefMac(ref, seq, macInput, true);
      const Bytes expected =
          Cat(Cat(Cat(header, {static_cast<std::uint8_t>(y.size() + 9)}), object87),
              Cat({0x8E, 0x04}, Slice(mac, 0, 4)));
      EXPECT_EQ(ToHex(w.bytes), ToHex(expected)) << k.name << " " << c.command;
      EXPECT_EQ(w.bytes.size(), y.size() + 14);
    }
  }
}

TEST(AcosSecureMessaging, CommandsThatCannotBeWrapped) {
  const AcosSessionKey key = SessionOf(kKeys[0]);
  SequenceBlock s = SequenceFromChallenge(kChallenge);
  // A bare command without Le goes out as it is and is not counted.
  EXPECT_EQ(ToHex(WrapCommand(key, s, FromHex("8030000000")).bytes), "8030000000");
  EXPECT_EQ(ToHex(s), "0000000000007788");

  // A command must be five bytes, or five plus exactly Lc data bytes; anything shorter, longer or
  // mismatched is refused.
  const char* refused[] = {
      "80B20100",            // 4 bytes
      "80D2000003 0102",     // Lc says 3, two follow
      "80D2000002 0102 00",  // a trailing Le
  };
  for (const char* c : refused) {
    EXPECT_EQ(Raised([&] { WrapCommand(key, s, FromHex(c)); }), "coded 0 from PCSCCard_ACOS") << c;
  }
  // 240 data bytes need no padding and give Lc 240 + 9 = 249. One byte more pads to 248, and 257
  // no longer fits in a single length byte.
  Bytes longest = Cat(FromHex("80D20000F0"), Bytes(240, 0x5A));
  EXPECT_EQ(Raised([&] { WrapCommand(key, s, longest); }), "nothing");
  longest[4] = 241;
  longest.push_back(0x5A);
  EXPECT_EQ(Raised([&] { WrapCommand(key, s, longest); }), "coded 0 from PCSCCard_ACOS");
}

// A card's wrapped answer built with the tests' own crypto.
Bytes WrappedAnswer(const RefKey& key, const Bytes& seq, const Bytes& header, const Bytes& data,
                    const Bytes& sw, bool spoil = false) {
  // Order matters: the optional 87 object, the card's real status in 99, then the MAC over the
  // command header and both objects. Five data bytes become 87 09 03 and one encrypted block. The
  // 9000 at the very end lies outside the MAC.
  Bytes objects;
  if (!data.empty()) {
    const Bytes y = RefCbc(key, seq, Pad80(data), true);
    objects = Cat({0x87, static_cast<std::uint8_t>(y.size() + 1),
                   static_cast<std::uint8_t>(y.size() - data.size())},
                  y);
  }
  objects = Cat(objects, Cat({0x99, 0x02}, sw));
  Bytes mac = Slice(RefMac(key, seq, Cat(Cat({0x89, 0x04}, header), objects), true), 0, 4);
  // One flipped bit in the last of the four MAC bytes, so that a comparison which stopped early
  // would be noticed.
  if (spoil) mac[3] ^= 0x80;
  return Cat(Cat(objects, Cat({0x8E, 0x04}, mac)), FromHex("9000"));
}

TEST(AcosSecureMessaging, AnswersAreCheckedAndOpened) {
  const std::array<std::uint8_t, 4> header{0x8C, 0xB2, 0x01, 0x00};
  const Bytes seq = FromHex("0000000000007789");
  const Bytes headerBytes(header.begin(), header.end());
  for (const KeyCase& k : kKeys) {
    const RefKey ref{FromHex(k.hex)};
    const struct {
      const char* data;
      const char* sw;
    } answers[] = {{"0102030405", "9000"},
                   {"0102030405060708", "9000"},
                   {"", "6A83"},
                   {"000102030405060708090A0B0C0D0E0F10", "9000"}};
    for (const auto& a : answers) {
      SequenceBlock s = Block("0000000000007788");
      const Bytes answer = WrappedAnswer(ref, seq, headerBytes, FromHex(a.data), FromHex(a.sw));
      const Bytes inner = UnwrapResponse(SessionOf(k), s, header, 8, answer);
      // The opened answer is the data without its padding, followed by the status from the 99
      // object and not the outer 9000. The 17-byte case spans three blocks and drops 7 padding
      // bytes; the empty one has no 87 object at all.
      EXPECT_EQ(ToHex(inner), std::string(a.data) + a.sw) << k.name;
      EXPECT_EQ(ToHex(s), "0000000000007789");
    }
    SequenceBlock s = Block("0000000000007788");
    const Bytes spoiled =
        WrappedAnswer(ref, seq, headerBytes, FromHex("01"), FromHex("9000"), true);
    EXPECT_EQ(Raised([&] { UnwrapResponse(SessionOf(k), s, header, 8, spoiled); }),
              "acos 6 from PCSCCard_ACOS");
    // The count stays advanced after a failed MAC, so later messages remain in step with the card.
    EXPECT_EQ(ToHex(s), "0000000000007789");
  }
}

TEST(AcosSecureMessaging, MalformedAnswers) {
  const AcosSessionKey key = SessionOf(kKeys[0]);
  const std::array<std::uint8_t, 4> header{0x8C, 0xB2, 0x01, 0x00};
  // Wrong structure raises code 10 before the MAC matters. Only the last case has every required
  // object in the right size, and it fails on the MAC with acos 6. An 87 object of length 1
  // satisfies 1 mod 8 but holds no cryptogram, so it is refused too.
  const struct {
    const char* answer;
    const char* raised;
  } cases[] = {
      {"90", "coded 10 from PCSCCard_ACOS"},
      {"9000", "coded 10 from PCSCCard_ACOS"},                       // no objects, P3 8
      {"8E0401020304 9000", "coded 10 from PCSCCard_ACOS"},          // no 99
      {"99029000 9000", "coded 10 from PCSCCard_ACOS"},              // no 8E
      {"9901 90 8E0401020304 9000", "coded 10 from PCSCCard_ACOS"},  // 99 of one byte
      {"99029000 8E03010203 9000", "coded 10 from PCSCCard_ACOS"},   // 8E of three
      // 87 of length 16: not 1 mod 8.
      {"8710 00000000000000000000000000000000 99029000 8E0401020304 9000",
       "coded 10 from PCSCCard_ACOS"},
      {"8701 00 99029000 8E0401020304 9000", "coded 10 from PCSCCard_ACOS"},
      {"99029000 8E0401020304 9000", "acos 6 from PCSCCard_ACOS"},
  };
  for (const auto& c : cases) {
    SequenceBlock s{};
    EXPECT_EQ(Raised([&] { UnwrapResponse(key, s, header, 8, FromHex(c.answer)); }), c.raised)
        << c.answer;
  }
  // A bare command's bare answer stays as it is, uncounted.
  SequenceBlock s{};
  // The P3 argument makes the difference here: with 0 the bare 9000 is accepted, with 8 the same
  // answer is refused above.
  EXPECT_EQ(ToHex(UnwrapResponse(key, s, header, 0, FromHex("9000"))), "9000");
  EXPECT_EQ(ToHex(s), "0000000000000000");
}

TEST(AcosSecureMessaging, FindTagWalksObjects) {
  const Bytes data = FromHex("8703 010203 9902 9000 8E04 AABBCCDD");
  // The result is the whole object, tag and length included. Reaching 99 means stepping over 2 + 3
  // bytes of the 87 object, not searching for the byte value.
  EXPECT_EQ(ToHex(*FindTag(data, 0x99)), "99029000");
  EXPECT_EQ(ToHex(*FindTag(data, 0x8E)), "8E04AABBCCDD");
  EXPECT_EQ(ToHex(*FindTag(data, 0x87)), "8703010203");
  EXPECT_EQ(FindTag(data, 0x97), std::nullopt);
  // A length that runs past the end stops the walk.
  EXPECT_EQ(FindTag(FromHex("8709 0102 9902 9000"), 0x99), std::nullopt);
  // A tag without a length byte is no object, even when it is the tag sought.
  EXPECT_EQ(FindTag(FromHex("99"), 0x99), std::nullopt);
}

TEST(AcosSecureMessaging, CipherAndMacChainFromTheSequenceBlock) {
  for (const KeyCase& k : kKeys) {
    const RefKey ref{FromHex(k.hex)};
    const SequenceBlock s = Block("0000000000001234");
    const Bytes seq = ToBytes(s);
    // The lengths cover nothing, a partial block, a whole block and one and a quarter. For empty
    // data the cipher returns nothing and the MAC equals the sequence block itself, as no round is
    // run.
    for (const char* hex : {"", "01", "0102030405060708", "0102030405060708090A"}) {
      const Bytes data = FromHex(hex);
      EXPECT_EQ(ToHex(SmCipher(SessionOf(k), s, data, true)),
                ToHex(RefCbc(ref, seq, Pad80(data), true)))
          << k.name << " " << hex;
      EXPECT_EQ(ToHex(SmMac(SessionOf(k), s, data)), ToHex(RefMac(ref, seq, data, true)))
          << k.name << " " << hex;
    }
  }
}

}  // namespace
}  // namespace pcsc1c
