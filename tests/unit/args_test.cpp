/*
 * Checks how Args reads the values a host passes to a method: as integers, doubles, flags, text,
 * hex bytes or 8 and 16 bit fields. Each test fills a vector of HostValue, puts Args over it with
 * the source name "Test", and reads by index. An empty value reads as zero or empty text, and a
 * value that does not fit is refused with a CCodedException carrying library code 0 and that
 * source name. The last test also writes through Args and looks at the vector.
 */
#include "addin/args.h"

#include <limits>
#include <optional>

#include "errors/exceptions.h"
#include "test_support.h"

namespace pcsc1c {
namespace {

// Hosts pass numbers as integers or floats; exact conversions are taken,
// anything else is refused rather than read as the wrong payload.
TEST(Args, NumbersAcceptExactConversionsOnly) {
  // Indexes 0 to 4 convert exactly; 5 to 8 must be refused. 4294967296 is 2 to the power 32 and
  // would become 0 if cut to 32 bits.
  std::vector<HostValue> values = {
      HostValue(),
      HostValue(std::int32_t{-1}),
      HostValue(7.0),
      HostValue(-1.0),
      HostValue(2147483647.0),
      HostValue(1.5),
      HostValue(4294967296.0),
      HostValue(u"12"),
      HostValue(std::numeric_limits<double>::quiet_NaN()),
  };
  Args args(values, u"Test");
  EXPECT_EQ(args.Int(0), 0);
  EXPECT_EQ(args.Int(1), -1);
  EXPECT_EQ(args.Int(2), 7);
  EXPECT_TRUE(args.Flag(3));
  EXPECT_EQ(args.Int(4), 2147483647);
  // Written out as try and catch because the content of the exception matters too, not only its
  // type.
  for (std::size_t refused : {5u, 6u, 7u, 8u}) {
    try {
      args.Int(refused);
      ADD_FAILURE() << "argument " << refused << " was read as an integer";
    } catch (const CCodedException& e) {
      EXPECT_EQ(e.GetLibraryCode(), 0);
      EXPECT_EQ(e.GetSource(), u"Test");
    }
  }
  // Double is wider than Int: it takes the integer -1 and the fraction 1.5, but still refuses
  // text.
  EXPECT_EQ(args.Double(1), -1.0);
  EXPECT_EQ(args.Double(5), 1.5);
  EXPECT_EQ(args.Double(0), 0.0);
  EXPECT_THROW(args.Double(7), CCodedException);
}

// A card field of 8 or 16 bits takes the numbers it can hold and refuses
// the rest, never the number cut to the field's width.
TEST(Args, ByteAndWordTakeOnlyWhatTheFieldHolds) {
  // An absent value means the read must be refused. Cut to a byte, 288 and -224 would both pass
  // for 32, and 70000 cut to a word for 4464.
  const struct {
    HostValue value;
    std::optional<std::uint8_t> byte;
    std::optional<std::uint16_t> word;
  } cases[] = {
      {HostValue(), 0, 0},
      {HostValue(std::int32_t{0}), 0, 0},
      {HostValue(std::int32_t{255}), 255, 255},
      {HostValue(255.0), 255, 255},
      {HostValue(std::int32_t{256}), std::nullopt, 256},
      {HostValue(std::int32_t{288}), std::nullopt, 288},
      {HostValue(std::int32_t{65535}), std::nullopt, 65535},
      {HostValue(std::int32_t{65536}), std::nullopt, std::nullopt},
      {HostValue(std::int32_t{70000}), std::nullopt, std::nullopt},
      {HostValue(std::int32_t{-1}), std::nullopt, std::nullopt},
      {HostValue(std::int32_t{-224}), std::nullopt, std::nullopt},
      {HostValue(std::numeric_limits<std::int32_t>::min()), std::nullopt, std::nullopt},
      {HostValue(u"1"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<HostValue> values = {c.value};
    const Args args(values, u"Test");
    // Turns a refusal into an absent value, so both outcomes compare with one EXPECT_EQ. Other
    // exception types are not caught and fail the test.
    const auto taken = [](auto read) -> std::optional<decltype(read())> {
      try {
        return read();
      } catch (const CCodedException& e) {
        EXPECT_EQ(e.GetLibraryCode(), 0);
        EXPECT_EQ(e.GetSource(), u"Test");
        return std::nullopt;
      }
    };
    EXPECT_EQ(taken([&] { return args.Byte(0); }), c.byte) << ::testing::PrintToString(c.value);
    EXPECT_EQ(taken([&] { return args.Word(0); }), c.word) << ::testing::PrintToString(c.value);
  }
}

// The number 10 is not turned into the text "10", which would also be valid hex.
TEST(Args, TextRefusesNumbersAndReadsEmptyAsEmptyText) {
  std::vector<HostValue> values = {HostValue(), HostValue(u"0A"), HostValue(std::int32_t{10}),
                                   HostValue(10.0)};
  Args args(values, u"Test");
  EXPECT_EQ(args.Text(0), u"");
  EXPECT_EQ(args.Hex(1), Bytes{0x0A});
  EXPECT_EQ(args.Hex(0), Bytes{});
  EXPECT_THROW(args.Text(2), CCodedException);
  EXPECT_THROW(args.Hex(3), CCodedException);
}

// Even 1 and -2 are false, so a flag is not simply any number other than zero.
TEST(Args, FlagIsTrueOnlyForMinusOne) {
  std::vector<HostValue> values = {HostValue(std::int32_t{1}), HostValue(std::int32_t{0}),
                                   HostValue(), HostValue(std::int32_t{-2})};
  Args args(values, u"Test");
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FALSE(args.Flag(i)) << i;
}

TEST(Args, ZeroPayloadAndOutOfRangeIndexes) {
  std::vector<HostValue> values = {HostValue(), HostValue(std::int32_t{0}), HostValue(u""),
                                   HostValue(std::int32_t{3})};
  // IsZero takes the empty value and the number 0, but not empty text.
  Args args(values, u"Test");
  EXPECT_TRUE(args.IsZero(0));
  EXPECT_TRUE(args.IsZero(1));
  EXPECT_FALSE(args.IsZero(2));
  EXPECT_FALSE(args.IsZero(3));
  // A short argument array is refused, never read past its end.
  EXPECT_THROW(args.Int(4), CCodedException);
  // Index 4 is one past the last of four values, for writing as for reading.
  EXPECT_THROW(args.Set(4, HostValue()), CCodedException);
  args.SetHex(2, Bytes{0xAB});
  // Looking at the vector and not at Args shows that the write reaches the caller's own array.
  EXPECT_EQ(values[2], HostValue(u"AB"));
}

}  // namespace
}  // namespace pcsc1c
