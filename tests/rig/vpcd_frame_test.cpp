/*
 * Checks the framing of messages as a two-byte length, high byte first, followed by that many
 * payload bytes. EncodeFrame is compared with literal frames and tried at the limit of the length
 * field. FrameDecoder is fed partial input and drained with Next until it returns nothing, while
 * Pending shows how many bytes it still holds.
 */
#include "vcard/vpcd_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/hex.h"

namespace pcsc1c::vcard {
namespace {

using pcsc1c::testing::FromHex;
using pcsc1c::testing::ToHex;

TEST(EncodeFrame, PrefixesTheBigEndianLength) {
  struct Case {
    Bytes payload;
    Bytes frame;
  };
  const Case cases[] = {
      {{}, FromHex("0000")},
      {FromHex("04"), FromHex("000104")},
      {FromHex("FFCA000000"), FromHex("0005FFCA000000")},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeFrame(c.payload), c.frame) << ToHex(c.payload);

  // 0x012C is 300 bytes: both length bytes are nonzero and differ, so a swapped order or a dropped
  // high byte would show.
  const Bytes long_payload(0x012C, 0xAB);
  const Bytes frame = EncodeFrame(long_payload);
  ASSERT_EQ(frame.size(), 0x012Cu + 2);
  EXPECT_EQ(frame[0], 0x01);
  EXPECT_EQ(frame[1], 0x2C);
  EXPECT_EQ(Bytes(frame.begin() + 2, frame.end()), long_payload);
}

TEST(EncodeFrame, RefusesWhatTheLengthFieldCannotCarry) {
  // 0xFFFF payload bytes plus the two length bytes make 0x10001.
  EXPECT_EQ(EncodeFrame(Bytes(0xFFFF, 1)).size(), 0x10001u);
  EXPECT_THROW(EncodeFrame(Bytes(0x10000, 1)), std::length_error);
}

// The driver writes length and payload separately, so TCP may hand them to
// us cut anywhere: every cut of this stream must give the same frames.
TEST(FrameDecoder, ReassemblesFramesWhereverTheStreamIsCut) {
  const Bytes stream = FromHex("0001 04  0005 00A4040000  0000  0001 01");
  const std::vector<Bytes> expected = {FromHex("04"), FromHex("00A4040000"), FromHex(""),
                                       FromHex("01")};
  // The stream is 15 bytes long; cuts at 0 and 15 make one of the two feeds empty.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameDecoder decoder;
    std::vector<Bytes> got;
    decoder.Feed(stream.data(), cut);
    while (auto f = decoder.Next()) got.push_back(*f);
    decoder.Feed(stream.data() + cut, stream.size() - cut);
    while (auto f = decoder.Next()) got.push_back(*f);
    EXPECT_EQ(got, expected) << "cut at " << cut;
    EXPECT_EQ(decoder.Pending(), 0u);
  }
}

TEST(FrameDecoder, HoldsAnIncompleteFrameUntilItsLastByte) {
  FrameDecoder decoder;
  decoder.Feed(FromHex("0003AABB"));
  EXPECT_FALSE(decoder.Next());
  // The two length bytes count as pending along with AA and BB.
  EXPECT_EQ(decoder.Pending(), 4u);
  // CC completes the first frame, and 00 is already half of the next length; the 01 fed later
  // finishes it as 0001, with 99 as payload.
  decoder.Feed(FromHex("CC00"));
  EXPECT_EQ(decoder.Next(), FromHex("AABBCC"));
  EXPECT_FALSE(decoder.Next());
  EXPECT_EQ(decoder.Pending(), 1u);
  decoder.Feed(FromHex("0199"));
  EXPECT_EQ(decoder.Next(), FromHex("99"));
}

}  // namespace
}  // namespace pcsc1c::vcard
