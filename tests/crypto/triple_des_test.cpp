/*
 * Checks triple DES on single blocks, first against known answers and then against its own
 * definition in terms of single DES. Single, Two and Three wrap the in-place block functions so
 * that they take and return values, which lets the tests nest them like formulas. The random tests
 * use these wrappers to compare the two-key, three-key and single DES forms with each other. The
 * last test holds the Des3Key object to the same results as the free functions.
 */
#include "crypto/triple_des.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/des.h"
#include "support/hex.h"
#include "test_support.h"

namespace pcsc1c::crypto {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Bytes;
using testing::FromText;
using testing::RandomBytes;

// Joins three 8-byte keys in the order K1, K2, K3 into the 24-byte form that Des3Block takes.
Bytes Concat(const Bytes& a, const Bytes& b, const Bytes& c) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The block comes in by value because DesBlock overwrites its buffer; the caller's block stays as
// it was and can serve for the next comparison.
Bytes Single(const Bytes& key, Bytes block, bool encrypt) {
  DesBlock(key.data(), block.data(), encrypt);
  return block;
}

Bytes Two(const Bytes& k1, const Bytes& k2, Bytes block, bool encrypt) {
  Des2Block(k1.data(), k2.data(), block.data(), encrypt);
  return block;
}

Bytes Three(const Bytes& key24, Bytes block, bool encrypt) {
  Des3Block(key24.data(), block.data(), encrypt);
  return block;
}

// The TDEA example of NIST SP 800-67 (three distinct keys, ECB), including
// the standard's own spelling of the plaintext.
TEST(TripleDes, Sp800_67Example) {
  const Bytes key = FromHex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
  const Bytes plain = FromText("The qufck brown fox jump");
  const char* expected[] = {"A826FD8CE53B855F", "CCE21C8112256FE6", "68D5C05DD9B6B900"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // ECB treats each block alone, so the 24 characters split into "The qufc", "k brown " and "fox
    // jump", each with its own expected value.
    const Bytes block(plain.begin() + 8 * i, plain.begin() + 8 * i + 8);
    EXPECT_EQ(ToHex(Three(key, block, true)), expected[i]);
    EXPECT_EQ(ToHex(Three(key, FromHex(expected[i]), false)), ToHex(block));
  }
}

// Two-key form, checked against an independent implementation (OpenSSL's
// des-ede, which uses K1, K2, K1) when the vectors were prepared.
TEST(TripleDes, TwoKeyKnownAnswer) {
  const Bytes k1 = FromHex("0123456789ABCDEF");
  const Bytes k2 = FromHex("23456789ABCDEF01");
  // K1, K2 and the plaintext are those of the three-key example, whose first block gives
  // A826FD8CE53B855F. The result differs here because the last step uses K1 again instead of a
  // third key.
  EXPECT_EQ(ToHex(Two(k1, k2, FromText("The qufc"), true)), "C44862F70CF2FBDC");
  EXPECT_EQ(ToHex(Two(k1, k2, FromHex("C44862F70CF2FBDC"), false)), ToHex(FromText("The qufc")));
}

// EDE spelled out with single DES: E(K1), D(K2), E(K3) and the reverse.
TEST(TripleDes, IsEncryptDecryptEncrypt) {
  RandomBytes random(11);
  for (int i = 0; i < 100; ++i) {
    // Declarators are initialised from left to right, so the seed fixes which bytes each key gets.
    // Calls placed directly in an argument list would have no such fixed order.
    const Bytes k1 = random(8), k2 = random(8), k3 = random(8);
    const Bytes block = random(8);
    const Bytes key = Concat(k1, k2, k3);
    // Read the nesting from the inside: k1 is applied first and k3 last. Decryption below starts
    // with k3 and flips every direction flag.
    EXPECT_EQ(ToHex(Three(key, block, true)),
              ToHex(Single(k3, Single(k2, Single(k1, block, true), false), true)));
    EXPECT_EQ(ToHex(Three(key, block, false)),
              ToHex(Single(k1, Single(k2, Single(k3, block, false), true), false)));
  }
}

TEST(TripleDes, TwoKeyFormIsThreeKeyWithK3EqualK1) {
  RandomBytes random(12);
  for (int i = 0; i < 100; ++i) {
    const Bytes k1 = random(8), k2 = random(8);
    const Bytes block = random(8);
    for (bool encrypt : {true, false}) {
      EXPECT_EQ(ToHex(Two(k1, k2, block, encrypt)),
                ToHex(Three(Concat(k1, k2, k1), block, encrypt)));
    }
  }
}

// With equal keys EDE collapses to one DES: the compatibility mode that lets
// a triple DES terminal talk to a single DES card.
TEST(TripleDes, EqualKeysReduceToSingleDes) {
  // Decrypting with k undoes the first encryption with k, which leaves only the third step. The
  // same holds with the directions reversed.
  RandomBytes random(13);
  for (int i = 0; i < 100; ++i) {
    const Bytes k = random(8);
    const Bytes block = random(8);
    for (bool encrypt : {true, false}) {
      const std::string single = ToHex(Single(k, block, encrypt));
      EXPECT_EQ(ToHex(Two(k, k, block, encrypt)), single);
      EXPECT_EQ(ToHex(Three(Concat(k, k, k), block, encrypt)), single);
    }
  }
}

// A round trip only shows that the two directions match; a cipher that is wrong in both alike
// would still pass, so the known answers above are needed too.
TEST(TripleDes, DecryptInvertsEncrypt) {
  RandomBytes random(14);
  for (int i = 0; i < 100; ++i) {
    const Bytes k1 = random(8), k2 = random(8);
    const Bytes key = random(24);
    const Bytes block = random(8);
    EXPECT_EQ(ToHex(Three(key, Three(key, block, true), false)), ToHex(block));
    EXPECT_EQ(ToHex(Two(k1, k2, Two(k1, k2, block, true), false)), ToHex(block));
  }
}

TEST(TripleDesKeyObject, MatchesFreeFunctions) {
  RandomBytes random(15);
  const Bytes key = random(24);
  const Bytes k1 = random(8), k2 = random(8);
  // One key object serves all 16 blocks, so its key schedule must come through each call
  // unchanged.
  const Des3Key three(key.data());
  Des3Key two;
  two.Set(k1.data(), k2.data());
  for (int i = 0; i < 16; ++i) {
    const Bytes block = random(8);
    Bytes out(8);
    three.EncryptBlock(block.data(), out.data());
    EXPECT_EQ(ToHex(out), ToHex(Three(key, block, true)));
    three.DecryptBlock(block.data(), out.data());
    EXPECT_EQ(ToHex(out), ToHex(Three(key, block, false)));
    // Input and output are the same buffer here, unlike the calls above. Working on a copy keeps
    // block intact for the reference result.
    Bytes in_place = block;
    two.EncryptBlock(in_place.data(), in_place.data());
    EXPECT_EQ(ToHex(in_place), ToHex(Two(k1, k2, block, true)));
  }
}

}  // namespace
}  // namespace pcsc1c::crypto
