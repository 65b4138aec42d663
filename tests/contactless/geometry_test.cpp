/*
 * These tests pin the arithmetic that turns a card type, a block or page map, an offset and a
 * length into a list of transfer steps, without a reader or a card. The first group checks the
 * block and sector functions on which the planners depend, and the later groups compare finished
 * plans step by step. A plan depends on the sector already open when it starts, so the MIFARE
 * planners take that sector as an argument, while the page planners have none. Refusals are
 * compared as text from Raised, which gives "nothing" when the call returns normally.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cards/contactless/card_typing.h"
#include "cards/contactless/mifare_geometry.h"
#include "cards/contactless/page_geometry.h"
#include "raised.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::Raised;
using Action = TransferStep::Action;

constexpr std::uint16_t k1K = kCardTypeMifare1K;
constexpr std::uint16_t k4K = kCardTypeMifare4K;

// Below block 128 a sector has 4 blocks, above it 16. Block 200 is 72 past the boundary, 72 / 16
// gives 4, so it lies in sector 32 + 4 = 36, whose trailer is 128 + 5 * 16 - 1 = 207. The cases
// sit on both sides of the change in size.
TEST(MifareGeometry, BlocksSectorsAndTrailers) {
  struct Case {
    std::uint8_t block, sector, trailer;
  };
  constexpr Case cases[] = {
      {0, 0, 3},      {3, 0, 3},      {4, 1, 7},      {62, 15, 63},   {63, 15, 63},
      {64, 16, 67},   {127, 31, 127}, {128, 32, 143}, {143, 32, 143}, {144, 33, 159},
      {200, 36, 207}, {240, 39, 255}, {255, 39, 255},
  };
  for (const Case& c : cases) {
    // The braces widen the byte to int so that a failure prints a number; streamed as it is, a
    // uint8_t would come out as a character.
    EXPECT_EQ(SectorFromBlock(c.block), c.sector) << int{c.block};
    EXPECT_EQ(TBlockFromBlock(c.block), c.trailer) << int{c.block};
    EXPECT_EQ(IsTrailer(c.block), c.block == c.trailer) << int{c.block};
  }
}

TEST(MifareGeometry, FirstBlockOfEverySectorMatchesItsBlocks) {
  for (unsigned s = 0; s <= 39; ++s) {
    const auto sector = static_cast<std::uint8_t>(s);
    const std::uint8_t first = FirstBlockOfSector(sector);
    const std::uint8_t size = BlocksInSector(sector);
    EXPECT_EQ(size, s < 32 ? 4 : 16) << s;
    EXPECT_EQ(SectorFromBlock(first), sector) << s;
    EXPECT_EQ(TBlockFromBlock(first), first + size - 1) << s;
    // Sector 0 is left out because there is no block before it: 0 - 1 cast to a byte is 255, which
    // belongs to sector 39.
    if (s > 0) {
      EXPECT_EQ(SectorFromBlock(static_cast<std::uint8_t>(first - 1)), s - 1) << s;
    }
  }
  // Small sectors start at 4 * sector, so 15 gives 60; large ones start at 128 + 16 * (sector -
  // 32), so 39 gives 240. Sector 40 would start at 256, which no longer fits the byte result,
  // hence the refusals that follow.
  EXPECT_EQ(FirstBlockOfSector(15), 60);
  EXPECT_EQ(FirstBlockOfSector(32), 128);
  EXPECT_EQ(FirstBlockOfSector(33), 144);
  EXPECT_EQ(FirstBlockOfSector(39), 240);
  EXPECT_EQ(Raised([] { FirstBlockOfSector(40); }), "coded 0 from PCSCCard_Mifare");
  EXPECT_EQ(Raised([] { FirstBlockOfSector(255); }), "coded 0 from PCSCCard_Mifare");
}

// The data block count leaves out one trailer per sector and block 0: 64 - 16 - 1 = 47 and 256 -
// 40 - 1 = 215. An unknown type is not an error here but yields zero counts and an empty map, and
// a caller has to cope with that.
TEST(MifareGeometry, CountsByCardType) {
  EXPECT_EQ(GetSectorCount(k1K), 16);
  EXPECT_EQ(GetSectorCount(k4K), 40);
  EXPECT_EQ(GetDataBlockCount(k1K), 47);
  EXPECT_EQ(GetDataBlockCount(k4K), 215);
  for (const std::uint16_t other : std::initializer_list<std::uint16_t>{0x0000, 0x0003, 0x1234}) {
    EXPECT_EQ(GetSectorCount(other), 0) << other;
    EXPECT_EQ(GetDataBlockCount(other), 0) << other;
    EXPECT_TRUE(DefaultBlockMap(other).empty()) << other;
  }
}

TEST(MifareGeometry, DefaultMapsSkipTheManufacturerBlockAndTrailers) {
  const Bytes map1k = DefaultBlockMap(k1K);
  ASSERT_EQ(map1k.size(), 47u);
  EXPECT_EQ(Bytes(map1k.begin(), map1k.begin() + 6), FromHex("01 02 04 05 06 08"));
  EXPECT_EQ(map1k.back(), 62);

  const Bytes map4k = DefaultBlockMap(k4K);
  ASSERT_EQ(map4k.size(), 215u);
  EXPECT_EQ(Bytes(map4k.begin(), map4k.begin() + 47), map1k) << "a 4K card begins as a 1K one";
  // Around the boundary at block 128: the last small sector, then 15 data
  // blocks per large sector.
  const auto at128 = std::find(map4k.begin(), map4k.end(), 128);
  // The assertion has to stop the test, since the lines below step from this iterator and
  // dereference it. In the map 95 entries come before block 128: blocks 1 to 127 less 32 trailers.
  ASSERT_NE(at128, map4k.end());
  EXPECT_EQ(*(at128 - 2), 125);
  EXPECT_EQ(*(at128 - 1), 126);
  EXPECT_EQ(*(at128 + 14), 142);
  EXPECT_EQ(*(at128 + 15), 144);
  EXPECT_EQ(map4k.back(), 254);
  for (const std::uint8_t block : map4k) EXPECT_TRUE(IsDataBlock(k4K, block)) << int{block};
}

TEST(MifareGeometry, BlockMapChecks) {
  struct Case {
    std::uint16_t type;
    const char* map;
    bool valid;
  };
  // An empty map passes for every type tried, the unknown 0x0003 included. Block 3E (62) is the
  // last data block of a 1K card and 40 (64) exists only on a 4K one. 00, the trailers 03, 7F, 8F
  // and FF, and repeated blocks are refused.
  constexpr Case cases[] = {
      {k1K, "", true},          {k1K, "01 02 04", true}, {k1K, "3E", true},
      {k1K, "01 03", false},    {k1K, "00", false},      {k1K, "01 01", false},
      {k1K, "40", false},       {k4K, "40", true},       {k4K, "7E 80 8E 90 FE", true},
      {k4K, "7F", false},       {k4K, "8F", false},      {k4K, "FF", false},
      {k4K, "04 05 04", false}, {0x0003, "", true},      {0x0003, "01", false},
      {0x0000, "04", false},
  };
  for (const Case& c : cases) {
    const auto map = FromHex(c.map);
    EXPECT_EQ(Raised([&] { CheckBlockMap(c.type, map); }),
              c.valid ? "nothing" : "coded 0 from PCSCCard_Mifare")
        << c.type << ": " << c.map;
  }
}

TEST(MifareGeometry, BlockMapsLongerThanTheDataAreRefusedWhateverTheirLength) {
  const Bytes map1k = DefaultBlockMap(k1K);
  EXPECT_EQ(Raised([&] { CheckBlockMap(k1K, map1k); }), "nothing");
  Bytes longer = map1k;
  longer.push_back(1);
  EXPECT_EQ(Raised([&] { CheckBlockMap(k1K, longer); }), "coded 0 from PCSCCard_Mifare");
  // 257 entries would count as one in a byte.
  const Bytes huge(257, 1);
  EXPECT_EQ(Raised([&] { CheckBlockMap(k4K, huge); }), "coded 0 from PCSCCard_Mifare");
}

// For an authentication the unit field carries the sector number instead of a block or page, and
// the other three fields stay zero.
TransferStep Auth(std::uint8_t sector) { return {Action::Authenticate, sector, 0, 0, 0}; }
TransferStep Step(Action a, std::uint8_t unit, std::uint8_t offset, std::uint8_t length,
                  std::uint32_t index) {
  // The offset counts within the block or page, the index within the caller's buffer. In a plan
  // the index therefore grows by the lengths of the transfers before it.
  return {a, unit, offset, length, index};
}

TEST(MifareLongPlan, ReadAcrossTheTrailerTakesTheNextBlockOfTheSameSector) {
  // Bytes 14-15 of block 2, then 0-1 of block 4: sector 1 needs its key.
  const TransferPlan plan = PlanMifareRead(k1K, {}, 0, 30, 4);
  const TransferPlan expected = {Step(Action::Read, 2, 14, 2, 0), Auth(1),
                                 Step(Action::Read, 4, 0, 2, 2)};
  EXPECT_EQ(plan, expected);
}

TEST(MifareLongPlan, EachSectorIsAuthenticatedOnceAsTheRangeEntersIt) {
  const auto map = FromHex("06 08 09 0A 0C 05");
  // The map is followed in its own order, not sorted. Only one sector is open at a time, so
  // returning to block 5 after sectors 2 and 3 needs a new authentication of sector 1, although
  // the plan began with that sector open.
  const TransferPlan plan = PlanMifareRead(k1K, map, 1, 0, 96);
  const TransferPlan expected = {
      Step(Action::Read, 6, 0, 16, 0),   Auth(2),
      Step(Action::Read, 8, 0, 16, 16),  Step(Action::Read, 9, 0, 16, 32),
      Step(Action::Read, 10, 0, 16, 48), Auth(3),
      Step(Action::Read, 12, 0, 16, 64), Auth(1),
      Step(Action::Read, 5, 0, 16, 80),
  };
  EXPECT_EQ(plan, expected);
}

TEST(MifareLongPlan, TheLargeSectorBoundaryOnA4KCard) {
  const auto map = FromHex("7E 80 8E 90");
  // The 48 bytes split as 8 + 16 + 16 + 8. Blocks 128 and 142 share sector 32 and need one
  // authentication between them; 144 already belongs to sector 33.
  const TransferPlan plan = PlanMifareRead(k4K, map, 31, 8, 48);
  const TransferPlan expected = {
      Step(Action::Read, 126, 8, 8, 0),   Auth(32), Step(Action::Read, 128, 0, 16, 8),
      Step(Action::Read, 142, 0, 16, 24), Auth(33), Step(Action::Read, 144, 0, 8, 40),
  };
  EXPECT_EQ(plan, expected);
}

TEST(MifareLongPlan, WritesWholeBlocksOutrightAndMergesPartialOnes) {
  // The 40 bytes split as 6 + 16 + 16 + 2. A card takes writes in whole blocks, so the two partial
  // ends must be read first to keep the bytes outside the range.
  const TransferPlan plan = PlanMifareWrite(k1K, {}, 0, 10, 40);
  const TransferPlan expected = {
      Step(Action::ReadMergeWrite, 1, 10, 6, 0), Step(Action::Write, 2, 0, 16, 6),          Auth(1),
      Step(Action::Write, 4, 0, 16, 22),         Step(Action::ReadMergeWrite, 5, 0, 2, 38),
  };
  EXPECT_EQ(plan, expected);
  const TransferPlan inside = PlanMifareWrite(k1K, {}, 0, 17, 2);
  EXPECT_EQ(inside, (TransferPlan{Step(Action::ReadMergeWrite, 2, 1, 2, 0)}));
}

TEST(MifareLongPlan, WholeCardAndItsEdge) {
  // The range is the full 47 * 16 = 752 bytes. An offset of 752 with length 0 is still inside and
  // gives an empty plan, whereas the refusals below start at offset 753.
  const TransferPlan whole = PlanMifareRead(k1K, {}, 0, 0, 47 * 16);
  std::size_t authentications = 0, reads = 0;
  for (const TransferStep& s : whole) {
    (s.action == Action::Authenticate ? authentications : reads) += 1;
  }
  EXPECT_EQ(authentications, 15u) << "sector 0 is already open";
  EXPECT_EQ(reads, 47u);
  EXPECT_EQ(whole.back(), Step(Action::Read, 62, 0, 16, 46 * 16));
  EXPECT_TRUE(PlanMifareRead(k1K, {}, 0, 752, 0).empty());
  EXPECT_TRUE(PlanMifareRead(k1K, {}, 0, 0, 0).empty());
}

TEST(MifareLongPlan, RefusalsInTheOrderTheCardClassMeetsThem) {
  struct Case {
    const char* name;
    std::uint16_t type;
    const char* map;
    std::uint16_t sector;
    std::uint32_t offset, length;
    const char* raised;
  };
  // The order shows where two faults meet: a bad map is reported before a missing sector, and a
  // missing sector before a missing default map. The overflowing range would wrap to 0xFFFFFFF0 +
  // 0x20 = 0x10 in 32 bits and look valid, so the sum must not be trusted at that width.
  constexpr Case cases[] = {
      {"past the end", k1K, "", 0, 750, 3, "coded 0"},
      {"offset past the end", k1K, "", 0, 753, 0, "coded 0"},
      {"overflowing range", k1K, "", 0, 0xFFFFFFF0u, 0x20, "coded 0"},
      {"past a short map", k1K, "01 02", 0, 16, 17, "coded 0"},
      {"no sector open", k1K, "", kNoSector, 0, 1, "coded 14"},
      {"bad map before no sector", k1K, "03", kNoSector, 0, 1, "coded 0"},
      {"no default map", 0x0003, "", 0, 0, 1, "coded 18"},
      {"no sector before no default", 0x0003, "", kNoSector, 0, 1, "coded 14"},
      {"any map on a foreign card", 0x0003, "04", 0, 0, 1, "coded 0"},
  };
  // Reads and writes must refuse with the same text, so both planners run over each row.
  for (const Case& c : cases) {
    const auto map = FromHex(c.map);
    const std::string expected = c.raised + std::string(" from PCSCCard_Mifare");
    EXPECT_EQ(Raised([&] { PlanMifareRead(c.type, map, c.sector, c.offset, c.length); }), expected)
        << c.name;
    EXPECT_EQ(Raised([&] { PlanMifareWrite(c.type, map, c.sector, c.offset, c.length); }), expected)
        << c.name;
  }
}

TEST(PageGeometry, UltralightUserArea) {
  const PageGeometry g = UltralightGeometry();
  EXPECT_EQ(g.firstPage, 4);
  EXPECT_EQ(g.lastPage, 15);
  EXPECT_EQ(g.pageSize, 4);
  EXPECT_EQ(g.defaultMap, FromHex("04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
}

TEST(PageGeometry, GeometryChecks) {
  // One page is the smallest range. Pages 0 to 255 make 256 entries, a count that a byte cannot
  // hold. A map that is given is kept as it stands, order included, even with page 3 below the
  // first page 4.
  EXPECT_EQ(MakePageGeometry(7, 7, 16, std::nullopt).defaultMap, FromHex("07"));
  EXPECT_EQ(MakePageGeometry(0, 255, 1, std::nullopt).defaultMap.size(), 256u);
  const auto given = FromHex("09 03");
  EXPECT_EQ(MakePageGeometry(4, 15, 4, std::span<const std::uint8_t>(given)).defaultMap, given);
  EXPECT_EQ(Raised([] { MakePageGeometry(5, 4, 4, std::nullopt); }),
            "coded 0 from PCSCCard_PCSC20_CL_MemCard");
  EXPECT_EQ(Raised([] { MakePageGeometry(4, 15, 0, std::nullopt); }),
            "coded 0 from PCSCCard_PCSC20_CL_MemCard");
}

TEST(PageGeometry, PageMapChecks) {
  const PageGeometry g = UltralightGeometry();
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"04 05 06", true},
      {"0F 04", true},
      {"04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", true},
      {"03", false},
      {"10", false},
      {"04 04", false},
      {"00", false},
      {"04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 04", false},
  };
  for (const auto& [map, valid] : cases) {
    const auto bytes = FromHex(map);
    EXPECT_EQ(Raised([&] { CheckPageMap(g, bytes); }),
              valid ? "nothing" : "coded 0 from PCSCCard_PCSC20_CL_MemCard")
        << map;
  }
  // Twelve is also the number of pages in the user area, so a length cut to a byte would get past
  // the size limit.
  const Bytes huge(268, 4);  // 12 entries in a byte count
  EXPECT_EQ(Raised([&] { CheckPageMap(g, huge); }), "coded 0 from PCSCCard_PCSC20_CL_MemCard");
}

TEST(PageGeometry, ReadLengthByReader) {
  // For OMNIKEY the request is 16 bytes even when a page has 4, and larger pages are refused; the
  // other families are asked for exactly one page.
  EXPECT_EQ(PageReadLe(ReaderFamily::OMNIKEY, 4), 16);
  EXPECT_EQ(PageReadLe(ReaderFamily::OMNIKEY, 16), 16);
  EXPECT_EQ(Raised([] { PageReadLe(ReaderFamily::OMNIKEY, 17); }),
            "coded 2 from PCSCCard_PCSC20_CL_MemCard");
  for (const ReaderFamily f : {ReaderFamily::ACS, ReaderFamily::SCM, ReaderFamily::Other}) {
    EXPECT_EQ(PageReadLe(f, 4), 4);
    EXPECT_EQ(PageReadLe(f, 32), 32);
  }
}

TEST(PageLongPlan, ReadsAndWritesOverPages) {
  const PageGeometry g = UltralightGeometry();
  // With 4-byte pages offset 6 is byte 2 of the second page, 5. The same split as for MIFARE
  // applies, with no authentication steps.
  EXPECT_EQ(PlanPageRead(g, {}, 6, 4),
            (TransferPlan{Step(Action::Read, 5, 2, 2, 0), Step(Action::Read, 6, 0, 2, 2)}));
  EXPECT_EQ(PlanPageWrite(g, {}, 1, 2), (TransferPlan{Step(Action::ReadMergeWrite, 4, 1, 2, 0)}));
  const auto map = FromHex("0F 08");
  EXPECT_EQ(PlanPageWrite(g, map, 0, 6), (TransferPlan{Step(Action::Write, 15, 0, 4, 0),
                                                       Step(Action::ReadMergeWrite, 8, 0, 2, 4)}));
  const TransferPlan whole = PlanPageRead(g, {}, 0, 48);
  ASSERT_EQ(whole.size(), 12u);
  EXPECT_EQ(whole.front(), Step(Action::Read, 4, 0, 4, 0));
  EXPECT_EQ(whole.back(), Step(Action::Read, 15, 0, 4, 44));
  for (const TransferStep& s : whole) EXPECT_NE(s.action, Action::Authenticate);
}

TEST(PageLongPlan, Refusals) {
  const PageGeometry g = UltralightGeometry();
  const std::string refused = "coded 0 from PCSCCard_PCSC20_CL_MemCard";
  EXPECT_EQ(Raised([&] { PlanPageRead(g, {}, 0, 49); }), refused);
  EXPECT_EQ(Raised([&] { PlanPageRead(g, {}, 46, 3); }), refused);
  // 0xFFFFFFFF + 2 would wrap to 1. The next refusal shows that a bad map is rejected even when
  // nothing is to be written.
  EXPECT_EQ(Raised([&] { PlanPageWrite(g, {}, 0xFFFFFFFFu, 2); }), refused);
  const auto bad = FromHex("03");
  EXPECT_EQ(Raised([&] { PlanPageWrite(g, bad, 0, 0); }), refused);
  const auto two = FromHex("04 05");
  EXPECT_EQ(Raised([&] { PlanPageRead(g, two, 0, 9); }), refused);
  EXPECT_EQ(PlanPageRead(g, two, 0, 8).size(), 2u);
}

}  // namespace
}  // namespace pcsc1c
