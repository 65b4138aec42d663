// The cards' own rules, driven directly through the interface a reader uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/hex.h"
#include "vcard/mifare_classic_card.h"
#include "vcard/mifare_ultralight_card.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

const Bytes kTransport = FromHex("FFFFFFFFFFFF");
const Bytes kKeyA = FromHex("A0A1A2A3A4A5");
const Bytes kKeyB = FromHex("B0B1B2B3B4B5");

// A trailer from its keys and the four conditions C1C2C3 (as 0-7) of
// groups 0..3, laid out with the complements the card checks.
Bytes Trailer(const Bytes& a, const Bytes& b, unsigned c0, unsigned c1, unsigned c2, unsigned c3) {
  const unsigned conditions[] = {c0, c1, c2, c3};
  unsigned n1 = 0, n2 = 0, n3 = 0;
  for (unsigned i = 0; i < 4; ++i) {
    n1 |= (conditions[i] >> 2 & 1u) << i;
    n2 |= (conditions[i] >> 1 & 1u) << i;
    n3 |= (conditions[i] & 1u) << i;
  }
  Bytes t = a;
  t.push_back(static_cast<std::uint8_t>((~n2 & 0xFu) << 4 | (~n1 & 0xFu)));
  t.push_back(static_cast<std::uint8_t>(n1 << 4 | (~n3 & 0xFu)));
  t.push_back(static_cast<std::uint8_t>(n3 << 4 | n2));
  t.push_back(0x00);
  t.insert(t.end(), b.begin(), b.end());
  return t;
}

std::optional<Refusal> RefusalOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const CardRefusal& e) {
    return e.refusal();
  }
  return std::nullopt;
}

TEST(MifareTrailerHelper, MatchesTheTransportBytes) {
  EXPECT_EQ(ToHex(Trailer(kTransport, kTransport, 0, 0, 0, 1)), "FFFFFFFFFFFFFF078000FFFFFFFFFFFF");
}

const Bytes kValue5 = FromHex("640000009BFFFFFF6400000005FA05FA");  // 100 at address 5

enum class Op { kRead, kWrite, kIncrement, kDecrement };

// Block 5 (group 1 of sector 1) under one condition, tried with one key.
// Trailer condition 011 keeps key B unreadable, so both keys count.
TEST(MifareClassicCard, DataAccessFollowsTheConditionOfTheBlockGroup) {
  struct Case {
    unsigned condition;
    KeyType key;
    Op op;
    bool allowed;
  };
  const Case cases[] = {
      {0, KeyType::kA, Op::kWrite, true},      {0, KeyType::kB, Op::kIncrement, true},
      {2, KeyType::kA, Op::kRead, true},       {2, KeyType::kB, Op::kWrite, false},
      {4, KeyType::kA, Op::kWrite, false},     {4, KeyType::kB, Op::kWrite, true},
      {3, KeyType::kA, Op::kRead, false},      {3, KeyType::kB, Op::kRead, true},
      {5, KeyType::kB, Op::kWrite, false},     {6, KeyType::kA, Op::kIncrement, false},
      {6, KeyType::kB, Op::kIncrement, true},  {6, KeyType::kA, Op::kDecrement, true},
      {1, KeyType::kA, Op::kDecrement, true},  {1, KeyType::kB, Op::kIncrement, false},
      {1, KeyType::kA, Op::kWrite, false},     {7, KeyType::kB, Op::kRead, false},
      {7, KeyType::kA, Op::kDecrement, false},
  };
  for (const auto& c : cases) {
    MifareClassicCard card;
    card.Authenticate(4, KeyType::kA, kTransport);
    card.Write(5, kValue5);
    card.Write(7, Trailer(kKeyA, kKeyB, 0, c.condition, 0, 3));
    card.Authenticate(4, c.key, c.key == KeyType::kA ? kKeyA : kKeyB);
    const auto refusal = RefusalOf([&] {
      switch (c.op) {
        case Op::kRead: card.Read(5); break;
        case Op::kWrite: card.Write(5, Bytes(16, 0x11)); break;
        case Op::kIncrement: card.Increment(5, 1); break;
        case Op::kDecrement: card.Decrement(5, 1); break;
      }
    });
    const std::string what = "condition " + std::to_string(c.condition) + " key " +
                             (c.key == KeyType::kA ? "A" : "B") + " op " +
                             std::to_string(static_cast<int>(c.op));
    if (c.allowed) {
      EXPECT_FALSE(refusal) << what;
    } else {
      EXPECT_EQ(refusal, Refusal::kAccessDenied) << what;
    }
  }
}

TEST(MifareClassicCard, ReadableKeyBOpensNothing) {
  MifareClassicCard card;
  card.Authenticate(4, KeyType::kA, kTransport);
  // Trailer condition 000: key B is readable with key A.
  card.Write(7, Trailer(kKeyA, kKeyB, 0, 0, 0, 0));
  EXPECT_EQ(ToHex(card.Read(7)), "000000000000" + ToHex(Trailer({}, kKeyB, 0, 0, 0, 0)));
  card.Authenticate(4, KeyType::kB, kKeyB);
  EXPECT_EQ(RefusalOf([&] { card.Read(4); }), Refusal::kAccessDenied);
  // A refusal ends the session, so even key A's rights need a new one.
  EXPECT_EQ(RefusalOf([&] { card.Read(4); }), Refusal::kNotAuthenticated);
}

TEST(MifareClassicCard, TrailerPartsChangeOnlyWhereTheOldConditionsAllow) {
  MifareClassicCard card;
  card.Authenticate(4, KeyType::kA, kTransport);
  // 011: key A, access bytes and key B written only with key B.
  card.Write(7, Trailer(kKeyA, kKeyB, 0, 0, 0, 3));
  EXPECT_EQ(RefusalOf([&] { card.Write(7, Trailer(kTransport, kTransport, 0, 0, 0, 1)); }),
            Refusal::kAccessDenied);
  card.Authenticate(4, KeyType::kB, kKeyB);
  // Key B reads the access bytes but not itself.
  EXPECT_EQ(ToHex(card.Read(7)), "000000000000" + ToHex(Trailer({}, Bytes(6, 0), 0, 0, 0, 3)));
  // 110: nothing in the trailer can be written any more, by anyone.
  card.Write(7, Trailer(kTransport, kTransport, 0, 0, 0, 6));
  card.Authenticate(4, KeyType::kA, kTransport);
  EXPECT_EQ(RefusalOf([&] { card.Write(7, Trailer(kKeyA, kKeyB, 0, 0, 0, 1)); }),
            Refusal::kAccessDenied);
  EXPECT_EQ(ToHex(card.Stored(7)), ToHex(Trailer(kTransport, kTransport, 0, 0, 0, 6)));

  // 101: key B may change the access bytes but neither key; the write goes
  // through and the keys stay.
  MifareClassicCard other;
  other.Authenticate(4, KeyType::kA, kTransport);
  other.Write(7, Trailer(kKeyA, kKeyB, 0, 0, 0, 5));
  other.Authenticate(4, KeyType::kB, kKeyB);
  other.Write(7, Trailer(kTransport, kTransport, 0, 0, 0, 3));
  EXPECT_EQ(ToHex(other.Stored(7)), ToHex(Trailer(kKeyA, kKeyB, 0, 0, 0, 3)));
}

TEST(MifareClassicCard, ManufacturerBlockHoldsTheUidAndStaysFixed) {
  MifareClassicCard card;
  card.Authenticate(0, KeyType::kA, kTransport);
  EXPECT_EQ(ToHex(card.Read(0)).substr(0, 14), "04A1B2C3D40804");
  EXPECT_EQ(RefusalOf([&] { card.Write(0, Bytes(16, 0)); }), Refusal::kAccessDenied);
}

TEST(MifareClassicCard, FourKLargeSectorsShareConditionsInFives) {
  MifareClassicOptions options;
  options.four_k = true;
  MifareClassicCard card(options);
  EXPECT_EQ(card.BlockCount(), 256u);
  card.Authenticate(130, KeyType::kA, kTransport);
  // Sector 32: blocks 128-132 group 0, 133-137 group 1 (read only), trailer 143.
  card.Write(143, Trailer(kTransport, kKeyB, 0, 2, 0, 1));
  EXPECT_FALSE(RefusalOf([&] { card.Write(132, Bytes(16, 1)); }));
  EXPECT_EQ(RefusalOf([&] { card.Write(133, Bytes(16, 1)); }), Refusal::kAccessDenied);
  card.Authenticate(255, KeyType::kA, kTransport);
  EXPECT_FALSE(RefusalOf([&] { card.Write(254, Bytes(16, 1)); }));
  EXPECT_EQ(RefusalOf([&] { card.Write(143, Bytes(16, 1)); }), Refusal::kNotAuthenticated);

  MifareClassicCard one_k;
  EXPECT_EQ(RefusalOf([&] { one_k.Authenticate(64, KeyType::kA, kTransport); }),
            Refusal::kOutOfRange);
}

TEST(MifareClassicCard, ValueOperationsCheckTheFormatAndGoThroughTheBuffer) {
  MifareClassicCard card;
  card.Authenticate(4, KeyType::kA, kTransport);
  card.Write(5, kValue5);
  card.Decrement(5, 30);
  card.Transfer(6);
  EXPECT_EQ(ToHex(card.Read(6)), "46000000B9FFFFFF4600000005FA05FA");
  EXPECT_EQ(ToHex(card.Read(5)), ToHex(kValue5));
  card.Restore(6);
  card.Transfer(5);
  EXPECT_EQ(ToHex(card.Read(5)), "46000000B9FFFFFF4600000005FA05FA");
  // Any one byte off and the block is no value block.
  for (std::size_t i = 0; i < 16; ++i) {
    Bytes broken = kValue5;
    broken[i] ^= 0x01;
    card.Authenticate(4, KeyType::kA, kTransport);
    card.Write(5, broken);
    EXPECT_EQ(RefusalOf([&] { card.Increment(5, 1); }), Refusal::kNotValueBlock) << i;
  }
  card.Authenticate(4, KeyType::kA, kTransport);
  EXPECT_EQ(RefusalOf([&] { card.Transfer(5); }), Refusal::kNotValueBlock);
  card.Authenticate(4, KeyType::kA, kTransport);
  EXPECT_EQ(RefusalOf([&] { card.Restore(7); }), Refusal::kNotValueBlock);
}

TEST(MifareClassicCard, LeavingTheFieldEndsTheSession) {
  MifareClassicCard card;
  card.Authenticate(4, KeyType::kA, kTransport);
  card.PowerOff();
  card.PowerOn();
  EXPECT_EQ(RefusalOf([&] { card.Read(4); }), Refusal::kNotAuthenticated);
}

TEST(MifareUltralightCard, OtpBitsAreOnlyEverSet) {
  MifareUltralightCard card;
  card.Write(3, FromHex("01000080"));
  card.Write(3, FromHex("02000000"));
  card.Write(3, FromHex("00000000"));
  EXPECT_EQ(ToHex(card.Stored(3)), "03000080");
  // Lock bit 3 freezes the OTP page.
  card.Write(2, FromHex("FFFF0800"));
  EXPECT_EQ(RefusalOf([&] { card.Write(3, FromHex("FFFFFFFF")); }), Refusal::kAccessDenied);
  EXPECT_EQ(ToHex(card.Stored(3)), "03000080");
}

TEST(MifareUltralightCard, LockBitsStickAndBlockLockingFreezesThem) {
  struct Case {
    const char* initial;  // lock bytes as shipped
    const char* write;    // page 2 written
    const char* stored;   // page 2 afterwards
  };
  const Case cases[] = {
      // Bytes 0-1 of page 2 belong to the UID and do not change.
      {"0000", "FFFF1001", "44481001"},
      {"1001", "00000000", "44481001"},
      // Block-locking bit 1 freezes the lock bits of pages 4-9.
      {"0200", "0000F003", "44480200"},
      {"0200", "000008FC", "44480AFC"},
      // Bit 2 freezes those of pages 10-15.
      {"0400", "000000FF", "44480403"},
  };
  for (const auto& c : cases) {
    MifareUltralightOptions options;
    options.uid = FromHex("04112233445566");
    options.lock = FromHex(c.initial);
    MifareUltralightCard card(options);
    card.Write(2, FromHex(c.write));
    EXPECT_EQ(ToHex(card.Stored(2)), c.stored) << c.initial << " " << c.write;
  }
}

TEST(MifareUltralightCard, LockedPagesRefuseWrites) {
  MifareUltralightOptions options;
  options.lock = FromHex("8001");  // pages 7 and 8
  MifareUltralightCard card(options);
  struct Case {
    std::uint16_t page;
    std::optional<Refusal> refusal;
  };
  const Case cases[] = {
      {0, Refusal::kAccessDenied}, {1, Refusal::kAccessDenied}, {6, std::nullopt},
      {7, Refusal::kAccessDenied}, {8, Refusal::kAccessDenied}, {9, std::nullopt},
      {15, std::nullopt},          {16, Refusal::kOutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf([&] { card.Write(c.page, FromHex("01020304")); }), c.refusal) << c.page;
  }
  EXPECT_EQ(ToHex(card.Read(15)),
            "01020304"
            "041122BF"
            "33445566"
            "44488001");
}

}  // namespace
}  // namespace pcsc1c::vcard
