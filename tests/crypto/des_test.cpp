/*
 * Checks single-block DES from several sides. Published answers go through both the one-call
 * function and the key object, and the bitwise reference must reproduce them before its agreement
 * on random input means anything. Further tests rely on properties of the cipher itself, such as
 * complementation, ignored parity bits and weak keys, which need no stored answers. The last ones
 * cover the key object's default state, re-keying and reuse. Most tests go through Crypt, which
 * works on a copy, so their inputs stay intact for later comparisons.
 */
#include "crypto/des.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "des_reference.h"
#include "support/hex.h"
#include "test_support.h"

namespace pcsc1c::crypto {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Bytes;
using testing::RandomBytes;
using testing::ReferenceDes;

// Each field is 16 hex digits, 8 bytes, and cipher is plain encrypted under key. The strings are
// also compared directly with ToHex output, so they must be upper case.
struct KnownAnswer {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The widely used hand-worked example (key 133457799BBCDFF1), the usual
// extreme keys and plaintexts, and the substitution-table set of NBS SP 500-20
// (19 pairs chosen so that together they use every entry of every S-box).
constexpr KnownAnswer kValidationSet[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"1111111111111111", "0123456789ABCDEF", "8A5AE1F81AB8F2DD"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "86A560F10EC6D85B"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "0CD3DA020021DC09"},
    {"43297FAD38E373FE", "762514B829BF486A", "EA676B2CB7DB2B7A"},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088"},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "EF1BF03E5DFA575A"},
    {"584023641ABA6176", "004BD6EF09176062", "88BF0DB6D70DEE56"},
    {"025816164629B007", "480D39006EE762F2", "A1F9915541020B56"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "6FBF1CAFCFFD0556"},
    {"4FB05E1515AB73A7", "072D43A077075292", "2F22E49BAB7CA1AC"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41"},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
    {"0101010101010101", "0123456789ABCDEF", "617B3A0CE8F07100"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "DB958605F8C8C606"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "EDBFD1C66C29CCC7"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "355550B2150E2451"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "CAAAAF4DEAF1DBAE"},
    {"0123456789ABCDEF", "0000000000000000", "D5D44FF720683D0D"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "2A2BB008DF97C2F2"},
};

// NIST variable-plaintext (one plaintext bit set, key with all effective
// bits zero) and variable-key (one key bit set, zero plaintext) entries;
// they single out the initial permutation and the key schedule.
constexpr KnownAnswer kVariablePlaintext[] = {
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
    {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
    {"0101010101010101", "0400000000000000", "55579380D77138EF"},
    {"0101010101010101", "0200000000000000", "6CC5DEFAAF04512F"},
    {"0101010101010101", "0100000000000000", "0D9F279BA5D87260"},
    {"0101010101010101", "0080000000000000", "D9031B0271BD5A0A"},
};

// The set bit walks down the first byte from 80 to 02 and then moves to 80 in the second. It skips
// 01, the parity position, which could not change the result.
constexpr KnownAnswer kVariableKey[] = {
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
    {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
    {"0801010101010101", "0000000000000000", "809F5F873C1FD761"},
    {"0401010101010101", "0000000000000000", "C02FAFFEC989D1FC"},
    {"0201010101010101", "0000000000000000", "4615AA1D33E72F10"},
    {"0180010101010101", "0000000000000000", "2055123350C00858"},
};

// Big-endian: the first byte ends up most significant, matching the bit numbering ReferenceDes
// expects. The bytes 01 23 45 67 89 AB CD EF give 0x0123456789ABCDEF. Input longer than 8 bytes
// would lose its leading bytes.
std::uint64_t ToU64(const Bytes& b) {
  std::uint64_t v = 0;
  for (std::uint8_t x : b) v = (v << 8) | x;
  return v;
}

Bytes FromU64(std::uint64_t v) {
  Bytes b(8);
  // Fills from the last byte backwards, taking the low 8 bits each time. The test comes before the
  // decrement, so the body sees i from 7 down to 0 and the unsigned index is never used after it
  // wraps.
  for (std::size_t i = b.size(); i-- > 0; v >>= 8) b[i] = static_cast<std::uint8_t>(v);
  return b;
}

// Taking the block by value gives DesBlock, which works in place, a private copy. Callers keep
// their input and can nest calls, as in decrypting the result of an encryption.
Bytes Crypt(const Bytes& key, Bytes block, bool encrypt) {
  DesBlock(key.data(), block.data(), encrypt);
  return block;
}

// Taking the array by reference keeps its length in the type, so the range-for covers whole tables
// of different sizes.
template <std::size_t N>
void CheckKnownAnswers(const KnownAnswer (&table)[N]) {
  for (const KnownAnswer& v : table) {
    SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
    const Bytes key = FromHex(v.key);
    const Bytes plain = FromHex(v.plain);
    const Bytes cipher = FromHex(v.cipher);
    EXPECT_EQ(ToHex(Crypt(key, plain, true)), v.cipher);
    // Decryption starts from the published ciphertext, not from the result above, so a fault in
    // one direction cannot hide one in the other.
    EXPECT_EQ(ToHex(Crypt(key, cipher, false)), v.plain);

    // The scheduled-key interface, out of place.
    const DesKey scheduled(key.data());
    Bytes out(8);
    scheduled.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(ToHex(out), v.cipher);
    scheduled.DecryptBlock(cipher.data(), out.data());
    EXPECT_EQ(ToHex(out), v.plain);
  }
}

TEST(DesKnownAnswer, ValidationSet) { CheckKnownAnswers(kValidationSet); }
TEST(DesKnownAnswer, VariablePlaintext) { CheckKnownAnswers(kVariablePlaintext); }
TEST(DesKnownAnswer, VariableKey) { CheckKnownAnswers(kVariableKey); }

// The oracle is only trustworthy if it reproduces the published answers too.
TEST(DesReference, ReproducesKnownAnswers) {
  // Compares 64-bit numbers rather than hex text, which also exercises the ToU64 conversion that
  // the random comparison depends on.
  auto check = [](const KnownAnswer& v) {
    SCOPED_TRACE(v.key);
    const std::uint64_t key = ToU64(FromHex(v.key));
    const std::uint64_t plain = ToU64(FromHex(v.plain));
    const std::uint64_t cipher = ToU64(FromHex(v.cipher));
    EXPECT_EQ(ReferenceDes(key, plain, true), cipher);
    EXPECT_EQ(ReferenceDes(key, cipher, false), plain);
  };
  for (const auto& v : kValidationSet) check(v);
  for (const auto& v : kVariablePlaintext) check(v);
  for (const auto& v : kVariableKey) check(v);
}

TEST(DesReference, AgreesOnRandomKeysAndBlocks) {
  RandomBytes random(1);
  for (int i = 0; i < 2000; ++i) {
    const Bytes key = random(8);
    const Bytes block = random(8);
    const std::uint64_t expected_enc = ReferenceDes(ToU64(key), ToU64(block), true);
    // The same random block is treated as ciphertext here; any 8 bytes are valid input in either
    // direction.
    const std::uint64_t expected_dec = ReferenceDes(ToU64(key), ToU64(block), false);
    // ASSERT stops at the first mismatch, so a broken cipher yields one message with its key and
    // block instead of thousands.
    ASSERT_EQ(ToHex(Crypt(key, block, true)), ToHex(FromU64(expected_enc)))
        << "key " << ToHex(key) << " block " << ToHex(block);
    ASSERT_EQ(ToHex(Crypt(key, block, false)), ToHex(FromU64(expected_dec)))
        << "key " << ToHex(key) << " block " << ToHex(block);
  }
}

// Complementation property: E(~K, ~P) == ~E(K, P).  It holds for DES as a
// whole only if every stage is wired correctly, so it is a cheap structural
// check on random inputs.
TEST(DesProperties, Complementation) {
  RandomBytes random(2);
  for (int i = 0; i < 200; ++i) {
    Bytes key = random(8);
    Bytes block = random(8);
    // Must be computed before the loops below complement key and block in place.
    const Bytes c = Crypt(key, block, true);
    // The operator ~ promotes to int, so the cast cuts the result back to one byte: 0x01 becomes
    // 0xFFFFFFFE and then 0xFE.
    for (auto& x : key) x = static_cast<std::uint8_t>(~x);
    for (auto& x : block) x = static_cast<std::uint8_t>(~x);
    Bytes cc = Crypt(key, block, true);
    // Undoes the expected complement. Inside each round the flipped data and the flipped subkey
    // cancel in the xor, so the S-boxes see the same input and only the surrounding halves come
    // out inverted.
    for (auto& x : cc) x = static_cast<std::uint8_t>(~x);
    EXPECT_EQ(ToHex(cc), ToHex(c));
  }
}

TEST(DesProperties, DecryptInvertsEncrypt) {
  RandomBytes random(3);
  for (int i = 0; i < 200; ++i) {
    const Bytes key = random(8);
    const Bytes block = random(8);
    EXPECT_EQ(ToHex(Crypt(key, Crypt(key, block, true), false)), ToHex(block));
    // The reverse order is checked as well: each key defines a permutation of all blocks, so
    // encryption must also undo decryption.
    EXPECT_EQ(ToHex(Crypt(key, Crypt(key, block, false), true)), ToHex(block));
  }
}

// Parity bits (the low bit of each key byte) play no part in DES.
TEST(DesKeys, ParityBitsAreIgnored) {
  const char* keys[] = {
      "0123456789ABCDEF",  // odd parity throughout
      "0022446688AACCEE",  // even parity throughout
      "133457799BBCDFF1",
      "FEFEFEFEFEFEFEFE",
  };
  const Bytes block = FromHex("4E6F772069732074");
  RandomBytes random(4);
  for (const char* hex : keys) {
    SCOPED_TRACE(hex);
    const Bytes key = FromHex(hex);
    const Bytes expected = Crypt(key, block, true);

    Bytes all_flipped = key;
    // Flips the low bit of all eight bytes; the first key, 0123456789ABCDEF, becomes
    // 0022446688AACCEE, the second one in the list.
    for (auto& x : all_flipped) x ^= 0x01;
    EXPECT_EQ(ToHex(Crypt(all_flipped, block, true)), ToHex(expected));
    // Decrypting with the altered key shows that parity is ignored in that direction too.
    EXPECT_EQ(ToHex(Crypt(all_flipped, expected, false)), ToHex(block));

    for (int trial = 0; trial < 16; ++trial) {
      Bytes some_flipped = key;
      const Bytes mask = random(8);
      for (std::size_t i = 0; i < 8; ++i) {
        // Only the low bit of each mask byte is used, so every trial flips a random subset of the
        // eight parity bits and leaves the 56 effective bits alone.
        some_flipped[i] ^= static_cast<std::uint8_t>(mask[i] & 0x01);
      }
      EXPECT_EQ(ToHex(Crypt(some_flipped, block, true)), ToHex(expected));
    }
  }
}

// Flipping any non-parity key bit must matter (otherwise a key bit is lost
// somewhere in the schedule).
TEST(DesKeys, EveryEffectiveKeyBitMatters) {
  const Bytes key = FromHex("133457799BBCDFF1");
  const Bytes block = FromHex("0123456789ABCDEF");
  const Bytes base = Crypt(key, block, true);
  for (std::size_t byte = 0; byte < 8; ++byte) {
    // Starts at 1 because bit 0 is parity. Eight bytes with seven bits each give the 56 effective
    // key bits.
    for (int bit = 1; bit < 8; ++bit) {
      Bytes k = key;
      k[byte] ^= static_cast<std::uint8_t>(1u << bit);
      // Two different keys may in principle encrypt one block alike, so inequality is not
      // guaranteed for arbitrary input. The key and block are therefore constants, which keeps the
      // outcome the same on every run.
      EXPECT_NE(ToHex(Crypt(k, block, true)), ToHex(base)) << "byte " << byte << " bit " << bit;
    }
  }
}

// Weak keys are accepted as they are; for them encryption is its own inverse.
TEST(DesKeys, WeakKeysAreAcceptedAndSelfInverse) {
  // With these keys each half of the key register is all zeros or all ones, so rotation changes
  // nothing and all 16 subkeys are equal. Decryption only reverses the subkey order, hence it is
  // the same operation as encryption.
  const char* weak[] = {"0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1",
                        "1F1F1F1F0E0E0E0E"};
  RandomBytes random(5);
  for (const char* hex : weak) {
    SCOPED_TRACE(hex);
    const Bytes key = FromHex(hex);
    for (int i = 0; i < 8; ++i) {
      const Bytes block = random(8);
      const Bytes once = Crypt(key, block, true);
      // A cipher that returned its input unchanged would pass the self-inverse check below; this
      // rules that out. Weak keys do have fixed points, but a random block is extremely unlikely
      // to be one.
      EXPECT_NE(ToHex(once), ToHex(block));
      EXPECT_EQ(ToHex(Crypt(key, once, true)), ToHex(block));
    }
  }
}

// Semi-weak key pairs: encrypting under one undoes encryption under the other.
TEST(DesKeys, SemiWeakPairsUndoEachOther) {
  // The subkeys of one key are those of its partner in reverse order, so encrypting with the
  // second amounts to decrypting with the first.
  const char* pairs[][2] = {
      {"01FE01FE01FE01FE", "FE01FE01FE01FE01"}, {"1FE01FE00EF10EF1", "E01FE01FF10EF10E"},
      {"01E001E001F101F1", "E001E001F101F101"}, {"1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E"},
      {"011F011F010E010E", "1F011F010E010E01"}, {"E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1"},
  };
  RandomBytes random(6);
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(pair[0]) + "/" + pair[1]);
    const Bytes k1 = FromHex(pair[0]);
    const Bytes k2 = FromHex(pair[1]);
    for (int i = 0; i < 4; ++i) {
      const Bytes block = random(8);
      EXPECT_EQ(ToHex(Crypt(k2, Crypt(k1, block, true), true)), ToHex(block));
      // Checks the pair in the other order, since the relation has to hold both ways.
      EXPECT_EQ(ToHex(Crypt(k1, Crypt(k2, block, true), true)), ToHex(block));
    }
  }
}

TEST(DesKeyObject, DefaultIsTheAllZeroKey) {
  // Usable without a call to Set: the default state must hold the schedule of eight zero bytes,
  // not indeterminate memory.
  const DesKey by_default;
  const Bytes zero(8, 0);
  const Bytes block = FromHex("0123456789ABCDEF");
  Bytes out(8);
  by_default.EncryptBlock(block.data(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(Crypt(zero, block, true)));
}

// Re-keying must replace the whole schedule, and one schedule must serve any
// number of blocks, in place or not.
TEST(DesKeyObject, ReusableAndRekeyable) {
  RandomBytes random(7);
  const Bytes key_a = random(8);
  const Bytes key_b = random(8);
  DesKey key(key_a.data());
  // Replaces the schedule built from key_a. Any subkey left over from it would make the results
  // below differ from Crypt, which starts from key_b alone.
  key.Set(key_b.data());
  for (int i = 0; i < 16; ++i) {
    const Bytes block = random(8);
    Bytes out(8);
    key.EncryptBlock(block.data(), out.data());
    EXPECT_EQ(ToHex(out), ToHex(Crypt(key_b, block, true)));
    Bytes in_place = block;
    // Source and destination are the same 8 bytes here, while the encryption above used two
    // buffers. Alternating both directions on one object also shows that neither call disturbs the
    // stored schedule.
    key.DecryptBlock(in_place.data(), in_place.data());
    EXPECT_EQ(ToHex(in_place), ToHex(Crypt(key_b, block, false)));
  }
}

}  // namespace
}  // namespace pcsc1c::crypto
