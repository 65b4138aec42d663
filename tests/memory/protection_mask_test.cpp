/*
 * Exercises the 32-bit protection mask of the SLE4442, in which a set bit i means byte i can still
 * be written and a clear bit means it is protected. The mask is converted from and to two answer
 * formats, four little-endian bytes and 32 status bytes. It is also turned into protection
 * requests: a 32-byte offer for the card to compare, or a list of byte addresses. Protection goes
 * one way, so a new mask keeps just the bits set in both the current and the requested one. The
 * last test covers the separate status rule of the SLE4428.
 */
#include "cards/memory/protection_mask.h"

#include <gtest/gtest.h>

#include <numeric>

#include "memory/memory_test_support.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::Coded;
using testing::FromHex;
using testing::RefusalOf;

// Card bytes 0-31 with every value distinct, so a byte offered in the wrong
// place never compares equal by chance.
Bytes CardBytes() {
  Bytes bytes(32);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x40});
  return bytes;
}

std::vector<std::uint32_t> ProtectedBytes(std::uint32_t mask) {
  std::vector<std::uint32_t> bytes;
  // Goes well past 31 on purpose: shifting a 32-bit mask by such an address would be undefined, so
  // the range has to be checked before the bit.
  for (std::uint32_t a = 0; a < 256; ++a) {
    if (IsSle4442ByteProtected(mask, a)) bytes.push_back(a);
  }
  return bytes;
}

TEST(Sle4442Mask, ProtectedBytesBeforeAndAfterProtection) {
  EXPECT_TRUE(ProtectedBytes(kSle4442Unprotected).empty());
  const std::uint32_t after = Sle4442MaskAfter(kSle4442Unprotected, 0xFFFFFFF0);
  EXPECT_EQ(ProtectedBytes(after), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // Bits once cleared stay cleared; asking for all ones gives nothing back.
  const std::uint32_t later = Sle4442MaskAfter(after, 0x7FFFFFFF);
  EXPECT_EQ(ProtectedBytes(later), (std::vector<std::uint32_t>{0, 1, 2, 3, 31}));
  EXPECT_EQ(Sle4442MaskAfter(later, kSle4442Unprotected), later);
  // Only 0-31 have protection bits; past them nothing is ever protected.
  EXPECT_EQ(ProtectedBytes(0).size(), 32u);
}

TEST(Sle4442Mask, LittleEndianAnswers) {
  const Bytes bytes = FromHex("01 00 00 80");
  EXPECT_EQ(Sle4442MaskFromLittleEndian(bytes), 0x80000001u);
  EXPECT_EQ(Sle4442MaskToLittleEndian(0x7FFFFFF0), FromHex("F0 FF FF 7F"));
  // 0 and all ones read the same in either byte order; 0x12345678 is the value that would expose a
  // swap.
  for (std::uint32_t mask : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(Sle4442MaskFromLittleEndian(Sle4442MaskToLittleEndian(mask)), mask);
  }
}

TEST(Sle4442Mask, ScmStatusBytesCountBitZeroOnly) {
  EXPECT_EQ(Sle4442MaskFromScmStatus(Bytes(32, 0x01)), 0u);
  EXPECT_EQ(Sle4442MaskFromScmStatus(Bytes(32, 0x00)), 0xFFFFFFFFu);
  EXPECT_EQ(Sle4442MaskFromScmStatus(Bytes(32, 0xFE)), 0xFFFFFFFFu);
  // Status bytes have the opposite sense to the mask: bit 0 set means protected, which clears the
  // mask bit. Here bytes 0 and 31 are protected, giving 0x7FFFFFFE.
  Bytes status(32, 0x00);
  status[0] = 0x01;
  status[31] = 0xFF;
  EXPECT_EQ(Sle4442MaskFromScmStatus(status), 0x7FFFFFFEu);
  // The way back writes a plain 01 for a protected byte, so the FF given above for byte 31 does
  // not survive a round trip.
  Bytes reported(32, 0x00);
  reported[0] = reported[31] = 0x01;
  EXPECT_EQ(Sle4442ScmStatusFromMask(0x7FFFFFFE), reported);
  for (std::uint32_t mask : {0u, 0xFFFFFFFFu, 0xA5A5000Fu}) {
    EXPECT_EQ(Sle4442MaskFromScmStatus(Sle4442ScmStatusFromMask(mask)), mask);
  }
}

TEST(Sle4442Mask, TheAcsOfferProtectsExactlyTheRequestedBytes) {
  const Bytes card = CardBytes();
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {kSle4442Unprotected, kSle4442Unprotected}, {kSle4442Unprotected, 0},
      {kSle4442Unprotected, 0xFFFFFFFE},          {kSle4442Unprotected, 0x7FFFFFFF},
      {kSle4442Unprotected, 0x0000FFFF},          {0x0000FFFF, 0xFFFF0000},
      {0xFFFFFFF0, kSle4442Unprotected},
  };
  for (const auto& [current, requested] : cases) {
    const Bytes offer = Sle4442ProtectionOffer(requested, card);
    ASSERT_EQ(offer.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
      const bool spared = (requested >> i & 1) != 0;
      // A byte to be spared is offered as its complement, which differs in every bit and so cannot
      // match. Byte 0 holds 0x40: it is offered as 0x40 to protect it and as 0xBF to spare it.
      EXPECT_EQ(offer[i], spared ? static_cast<std::uint8_t>(~card[i]) : card[i]) << i;
    }
    EXPECT_EQ(Sle4442ProtectByCompare(current, card, offer), Sle4442MaskAfter(current, requested))
        << std::hex << current << " " << requested;
  }
}

TEST(Sle4442Mask, TheCardComparesBeforeProtecting) {
  const Bytes card = CardBytes();
  Bytes offer = card;
  // Adding one makes each offered byte differ from the card byte at its place. Restoring byte 5 to
  // 0x45 leaves a single match, so only bit 5 is cleared.
  for (auto& b : offer) b = static_cast<std::uint8_t>(b + 1);
  offer[5] = card[5];
  EXPECT_EQ(Sle4442ProtectByCompare(kSle4442Unprotected, card, offer), ~(1u << 5));
  EXPECT_EQ(Sle4442ProtectByCompare(0, card, offer), 0u);  // nothing comes back
}

TEST(Sle4442Mask, VendorLibrariesAreAskedForTheNewlyProtectedBytesOnly) {
  using List = std::vector<std::uint8_t>;
  EXPECT_EQ(Sle4442BytesToProtect(kSle4442Unprotected, kSle4442Unprotected), List{});
  EXPECT_EQ(Sle4442BytesToProtect(0xFFFFFFF0, kSle4442Unprotected), (List{0, 1, 2, 3}));
  // The requested mask comes first and the current one second, the reverse of Sle4442MaskAfter.
  // Byte 0 is already protected here, so of the requested 0-3 only 1, 2 and 3 remain.
  EXPECT_EQ(Sle4442BytesToProtect(0xFFFFFFF0, 0xFFFFFFFE), (List{1, 2, 3}));
  EXPECT_EQ(Sle4442BytesToProtect(0, 0x80000000), List{31});
  EXPECT_EQ(Sle4442BytesToProtect(0x7FFFFFFF, 0), List{});
}

TEST(Sle4442Mask, ShortBuffersAreRefused) {
  const auto refused = Coded(CodedError::InvalidParameter, "PCSCCard_SLE4442");
  const Bytes three(3), thirtyOne(31), card = CardBytes();
  EXPECT_EQ(RefusalOf([&] { Sle4442MaskFromLittleEndian(three); }), refused);
  EXPECT_EQ(RefusalOf([&] { Sle4442MaskFromScmStatus(thirtyOne); }), refused);
  EXPECT_EQ(RefusalOf([&] { Sle4442ProtectionOffer(0, thirtyOne); }), refused);
  // The card bytes and the offer are checked separately, hence the same call with the short buffer
  // in either place.
  EXPECT_EQ(RefusalOf([&] { Sle4442ProtectByCompare(0, card, thirtyOne); }), refused);
  EXPECT_EQ(RefusalOf([&] { Sle4442ProtectByCompare(0, thirtyOne, card); }), refused);
}

TEST(Sle4428Protection, ScmStatusByte) {
  EXPECT_TRUE(IsSle4428ProtectedScmStatus(1, 0x01));
  EXPECT_TRUE(IsSle4428ProtectedScmStatus(1, 0xFF));
  EXPECT_FALSE(IsSle4428ProtectedScmStatus(1, 0xFE));
  EXPECT_FALSE(IsSle4428ProtectedScmStatus(0, 0x01));  // no status came back
}

}  // namespace
}  // namespace pcsc1c
