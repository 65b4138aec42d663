/*
 * Checks the MD5 code against known digests, both through the one-shot Md5Digest and through an
 * Md5 object fed in pieces. The Digest helpers turn a message into hexadecimal text, and Upper
 * brings the lower-case reference strings to the case used in the comparisons. Pattern supplies
 * messages of a chosen length for the padding and split cases. The incremental tests then go
 * through Update and Final, where the state kept between calls matters as well as the hash itself.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/hex.h"
#include "test_support.h"

namespace pcsc1c::crypto {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;
using testing::Bytes;
using testing::FromText;

std::string Digest(const std::uint8_t* data, std::size_t len) {
  std::uint8_t d[kMd5DigestSize];
  Md5Digest(data, len, d);
  return ToHex(d, sizeof d);
}

std::string Digest(const Bytes& b) { return Digest(b.data(), b.size()); }

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and plain char may be signed, hence
  // the cast to unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// RFC 1321, appendix A.5, digests as printed there.
TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : kSuite) {
    SCOPED_TRACE(v.message);
    EXPECT_EQ(Digest(FromText(v.message)), Upper(v.digest));
  }
}

// One million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own. The
// bit count, 8000000 or 0x7A1200, needs three bytes of the length field, which the short messages
// never reach.
TEST(Md5, MillionA) {
  const Bytes data(1000000, 'a');
  EXPECT_EQ(Digest(data), Upper("7707d6ae4e027c70eea2a935c2296f21"));
}

// Lengths around the padding boundaries: up to 55 bytes the length field
// fits in the last block, from 56 an extra block is needed, and 64 is a
// whole block.  Message byte i is (31 i + 7) mod 256; digests from Python's
// hashlib.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  // The cast does the reduction: i = 8 gives 255, i = 9 gives 286 and so 30. As 31 is odd, the
  // values repeat only after 256 bytes, so neighbouring 64-byte blocks differ and a skipped or
  // repeated block changes the input.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

// With 55 bytes, the 0x80 marker and the 8 length bytes make exactly 64. The cases from 119 to 121
// cross the same limit in the second block, since 119 is 64 + 55.
TEST(Md5, PaddingBoundaries) {
  const struct {
    std::size_t length;
    const char* digest;
  } kCases[] = {
      {55, "c9e512626618c9980ef21a96597af94c"},  {56, "ecde7caa08e9f5657c863df107cac60a"},
      {57, "b17b1a018dd6a4d1edda8aca15f17846"},  {63, "2f0301069e1c40af7f6c8f843b1b13f2"},
      {64, "b6bf87c24b1bc334e2541387a92b981b"},  {65, "f168246f08b6134d66bd2a10343fa9f1"},
      {119, "d5dc3d8264de3aa24dee105910ee27fe"}, {120, "bcc139b3848923904860d1eefd6e5923"},
      {121, "10aac7fe9e1def45870b0aa1c3a2faf0"}, {127, "27670172396247fa5f68637f13f8933d"},
      {128, "3e85b70ffc8df5c735ecf2a8f14f1bee"}, {129, "e45ecac9930fe93de302f98ba673ba36"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    const Bytes data = Pattern(c.length);
    EXPECT_EQ(Digest(data), Upper(c.digest));
    // Same message at an odd address: loads must not assume alignment.
    Bytes shifted(c.length + 1);
    std::copy(data.begin(), data.end(), shifted.begin() + 1);
    EXPECT_EQ(Digest(shifted.data() + 1, c.length), Upper(c.digest));
  }
}

// An empty vector may hand out a null pointer, so null with length 0 has to give the digest of the
// empty message.
TEST(Md5, NullDataWithZeroLength) {
  EXPECT_EQ(Digest(nullptr, 0), Upper("d41d8cd98f00b204e9800998ecf8427e"));
}

// Feeding the message in pieces must not change the digest, wherever the
// pieces end relative to the 64-byte blocks.
TEST(Md5Incremental, AnySplitGivesTheSameDigest) {
  const Bytes data = Pattern(300);
  const std::string expected = Upper("919e4e6eef1223bc54e857dfde80c3ce");
  // Each row adds up to the 300 bytes of the message. In {63, 1, 236} the single byte completes a
  // block that was already buffered; {128, 0, 0, 172} puts empty updates between blocks.
  const std::vector<std::vector<std::size_t>> kSplits = {
      {300},         {0, 300},      {1, 299},          {55, 245},        {56, 244}, {63, 1, 236},
      {64, 64, 172}, {65, 63, 172}, {7, 57, 120, 116}, {128, 0, 0, 172}, {299, 1},
  };
  for (const auto& split : kSplits) {
    Md5 md5;
    std::size_t offset = 0;
    for (std::size_t piece : split) {
      // An empty piece passes null, so Update must accept null when the length is 0.
      md5.Update(piece ? data.data() + offset : nullptr, piece);
      offset += piece;
    }
    ASSERT_EQ(offset, data.size());
    std::uint8_t d[kMd5DigestSize];
    md5.Final(d);
    // No two rows begin with the same length, so the first piece is enough to identify the failing
    // row.
    EXPECT_EQ(ToHex(d, sizeof d), expected) << "first piece " << split[0];
  }

  Md5 bytewise;
  // The pointer refers to the loop variable, which changes on the next round, so Update has to
  // take its copy of the byte before it returns.
  for (std::uint8_t b : data) bytewise.Update(&b, 1);
  std::uint8_t d[kMd5DigestSize];
  bytewise.Final(d);
  EXPECT_EQ(ToHex(d, sizeof d), expected);
}

TEST(Md5Incremental, FinalStartsAFreshMessage) {
  Md5 md5;
  const Bytes first = FromText("message digest");
  md5.Update(first.data(), first.size());
  std::uint8_t d[kMd5DigestSize];
  md5.Final(d);
  const Bytes second = FromText("abc");
  md5.Update(second.data(), second.size());
  md5.Final(d);
  EXPECT_EQ(ToHex(d, sizeof d), Upper("900150983cd24fb0d6963f7d28e17f72"));
  // No Update came since the last Final, so this must be the digest of the empty message, not a
  // repeat of the one for "abc".
  md5.Final(d);
  EXPECT_EQ(ToHex(d, sizeof d), Upper("d41d8cd98f00b204e9800998ecf8427e"));
}

}  // namespace
}  // namespace pcsc1c::crypto
