// User files on the scripted fake: file definition blocks, memory
// accounting, and transparent reads and writes over records and binary
// files.
#include <gtest/gtest.h>

#include "acos_fixture.h"

namespace pcsc1c {
namespace {

using testing::FromHex;
using testing::Raised;
using testing::S;
using testing::ScriptedCard;
using testing::ToHex;
using testing::VersionSteps;
using Steps = std::vector<ScriptedCard::Step>;

// Text that Raised gives when the terminal code itself refuses an argument. The tests pair it with
// ScriptDone or Transmits to show how far the exchange got first.
constexpr char kInvalid[] = "coded 0 from PCSCCard_ACOS";

// Answers to the version query, played once per script. The VersionSteps argument is a hex byte:
// 10 is 16 and 18 is 24, and the memory tests below count 16384 and 24576 bytes for these cards.
const Steps kAcos2 = {S("80A4000002FF00", "9000"), S("80B2010008", "41434F53020100009000")};
const Steps kV316 = VersionSteps("10");
const Steps kV324 = VersionSteps("18");

// Bytes wrap at 256, so a byte equals the low byte of its file offset: Ramp(240, 240) runs F0 to
// FF, then starts again at 00. A chunk taken from the wrong offset therefore shows up.
std::string Ramp(unsigned first, unsigned count) {
  Bytes b(count);
  for (unsigned i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return ToHex(b);
}

class AcosFilesTest : public testing::AcosOnFake {};

TEST_F(AcosFilesTest, TransparentFileDefinitions) {
  // ACOS2 lays 1000 bytes out as 32 records of 32 bytes.
  Script(kAcos2 + Steps{S("80A4000002FF04", "9000"), S("80D2020006 2020 0102 AB01", "9000")});
  // 1000 / 32 rounds up to 32 records, hence 20 20 in the block, and the result is the rounded
  // size, 32 x 32 = 1024, not the size asked for.
  EXPECT_EQ(card_.WriteBinaryFileDefinitionBlock(2, 0xAB01, 1000, 0x01, 0x02, 0), 1024u);
  EXPECT_TRUE(ScriptDone());

  // 40000 bytes would need 1250 records: refused before anything is written.
  Script(kAcos2);
  // The record count is a single byte, so 1250 cannot be stored. The version steps are still
  // played, because the record length to divide by depends on the card.
  EXPECT_EQ(Raised([&] { card_.WriteBinaryFileDefinitionBlock(2, 0xAB01, 40000, 1, 2, 0); }),
            kInvalid);
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(Raised([&] { card_.WriteBinaryFileDefinitionBlock(2, 0xAB01, 0, 1, 2, 0); }), kInvalid);

  // From version 324 the card keeps binary files as such.
  Script(kV324 + Steps{S("80A4000002FF04", "9000"), S("80D2020007 9C40 0102 AB01 81", "9000")});
  // The size goes out exactly, 9C40 being 40000, in a seven-byte block. Its last byte 81 is the
  // caller's flag 01 joined with the binary flag 80.
  EXPECT_EQ(card_.WriteBinaryFileDefinitionBlock(2, 0xAB01, 40000, 0x01, 0x02, 0x01), 40000u);
  EXPECT_TRUE(ScriptDone());

  // Below 324 the binary flag is dropped, other flags are refused.
  Script(kV316 + Steps{S("80A4000002FF04", "9000"), S("80D2000006 8008 0000 0001", "9000")});
  // Version 316 uses 128-byte records: 1000 needs 8 of them, hence 80 08 and a result of 1024. The
  // block has six bytes, with no room for flags.
  EXPECT_EQ(card_.WriteBinaryFileDefinitionBlock(0, 0x0001, 1000, 0, 0, 0x80), 1024u);
  EXPECT_EQ(Raised([&] { card_.WriteBinaryFileDefinitionBlock(0, 1, 1000, 0, 0, 0x01); }),
            kInvalid);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, FileDefinitionBlockLimits) {
  FileDefinition binary;
  binary.flags = 0x80;
  binary.binarySize = 100;
  Script(kV316);
  // The Ex call takes the definition literally: where WriteBinaryFileDefinitionBlock falls back to
  // records below 324, a binary definition is refused here.
  EXPECT_EQ(Raised([&] { card_.WriteFileDefinitionBlockEx(0, binary); }), kInvalid);
  FileDefinition longRecords;
  longRecords.recordLength = 33;
  longRecords.recordCount = 1;
  Script(kAcos2);
  // 33 is one more than the 32-byte record limit of ACOS2.
  EXPECT_EQ(Raised([&] { card_.WriteFileDefinitionBlockEx(0, longRecords); }), kInvalid);
  EXPECT_TRUE(ScriptDone());

  // 33-byte records are fine on ACOS3.
  Script(kV316 + Steps{S("80A4000002FF04", "9000"), S("80D2000006 2101 0000 0000", "9000")});
  card_.WriteFileDefinitionBlockEx(0, longRecords);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, ReadingBlocks) {
  Script(kV324 + Steps{S("80A4000002FF04", "9000"), S("80B2030007", "9C8866AB935EF1EE94"),
                       S("80A4000002FF04", "9000"), S("80B2040007", "10200304AB02009000")});
  // The flags byte decides how the first two bytes are read: with 80 set, 9C40 is one big-endian
  // size; without it, 10 20 is a record length of 16 and a count of 32, so Size() is 512.
  const FileDefinition binary = card_.ReadFileDefinitionBlockEx(3);
  EXPECT_EQ(binary.binarySize, 40000);
  EXPECT_EQ(binary.recordLength, 0);
  EXPECT_EQ(binary.flags, 0x80);
  const FileDefinition records = card_.ReadFileDefinitionBlockEx(4);
  EXPECT_EQ(records.recordLength, 0x10);
  EXPECT_EQ(records.recordCount, 0x20);
  EXPECT_EQ(records.fileId, 0xAB02);
  EXPECT_EQ(records.Size(), 512u);
}

// SELECT answers 91 01, whose second byte is the index of the file's definition block. Reading
// that block selects FF04, so the data file must be selected again before its records are read.
// Both records are fetched whole and cut down to the ten bytes, and the status words are left out
// of the response.
TEST_F(AcosFilesTest, RecordFileReadAcrossRecords) {
  // Ten bytes at offset 30 of a file of four 16-byte records: bytes 14-15
  // of record 1 and 0-7 of record 2.
  Script(Steps{S("80A40000021001", "9101")} + kV324 +
         Steps{S("80A4000002FF04", "9000"),
               S("80B2010007",
                 "10040000100100"
                 "9000"),
               S("80A40000021001", "9101"), S("80B2010010", Ramp(0x10, 16) + "9000"),
               S("80B2020010", Ramp(0x20, 16) + "9000")});
  card_.ReadBinaryFile(0x1001, 30, 10);
  EXPECT_EQ(ResponseHex(), "1E1F2021222324252627");
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, RangeMustLieInTheFile) {
  const Steps header = Steps{S("80A40000021001", "9101")} + kV324 +
                       Steps{S("80A4000002FF04", "9000"), S("80B2010007", "100400001001009000")};
  Script(header);
  // The file has 4 x 16 = 64 bytes: 60 + 5 passes the end by one, while 60 + 4 below just fits and
  // needs bytes 12 to 15 of record 3.
  EXPECT_EQ(Raised([&] { card_.ReadBinaryFile(0x1001, 60, 5); }), kInvalid);
  EXPECT_TRUE(ScriptDone());
  // One SELECT, two version steps and two for the definition block: the range is checked before
  // the data file is selected again.
  EXPECT_EQ(Transmits(), 5u);
  Script(header + Steps{S("80A40000021001", "9101"), S("80B2030010", Ramp(0x30, 16) + "9000")});
  card_.ReadBinaryFile(0x1001, 60, 4);
  EXPECT_EQ(ResponseHex(), "3C3D3E3F");
  // An offset near 2^32 does not wrap around into the file.
  Script(header);
  // In 32 bits 0xFFFFFFFF + 2 would be 1, which lies inside the 64 bytes.
  EXPECT_EQ(Raised([&] { card_.ReadBinaryFile(0x1001, 0xFFFFFFFF, 2); }), kInvalid);
  // A file the card gives no index for.
  Script({S("80A40000021001", "9000"), S("80A40000021001", "9000")});
  EXPECT_EQ(Raised([&] { card_.ReadBinaryFile(0x1001, 0, 1); }), kInvalid);
  EXPECT_EQ(Raised([&] { card_.WriteBinaryFile(0x1001, FromHex("01"), 0); }), kInvalid);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, BinaryFileInChunksOf240) {
  Steps steps = Steps{S("80A40000022001", "9102")} + kV324 +
                Steps{S("80A4000002FF04", "9000"),
                      S("80B2020007", "025800002001809000"),
                      S("80A40000022001", "9102"),
                      S("80B00000F0", Ramp(0, 240) + "9000"),
                      S("80B000F0F0", Ramp(240, 240) + "9000"),
                      S("80B001E078", Ramp(480, 120) + "9000")};
  Script(steps);
  // 600 splits into 240 + 240 + 120. P1 and P2 carry the offset, so the third chunk at 480 is 01
  // E0 with a length of 78.
  card_.ReadBinaryFile(0x2001, 0, 600);
  EXPECT_EQ(card_.Response().size(), 600u);
  EXPECT_EQ(ResponseHex(), Ramp(0, 240) + Ramp(240, 240) + Ramp(480, 120));
  EXPECT_TRUE(ScriptDone());
}

// The file's definition is read and its bytes are read in one transaction,
// so nobody selects another file in between; ended leaving the card, also
// when a chunk is refused.
TEST_F(AcosFilesTest, AFileReadIsOneTransactionThatLeavesTheCard) {
  const Steps start = Steps{S("80A40000022001", "9102")} + kV324 +
                      Steps{S("80A4000002FF04", "9000"), S("80B2020007", "025800002001809000"),
                            S("80A40000022001", "9102"), S("80B00000F0", Ramp(0, 240) + "9000")};
  // Expected trace of one transaction. The 0 after End is the PC/SC disposition that leaves the
  // card as it is, without a reset.
  const auto held = [](std::size_t exchanges) {
    std::vector<std::string> trace{"Begin"};
    trace.insert(trace.end(), exchanges, "Transmit");
    trace.push_back("End 0");
    return trace;
  };
  Script(start + Steps{S("80B000F0F0", Ramp(240, 240) + "9000")});
  card_.ReadBinaryFile(0x2001, 0, 480);
  EXPECT_EQ(fake_.TransactionTrace(), held(8));
  EXPECT_TRUE(ScriptDone());

  // The refused chunk still counts as an exchange: seven in start plus this one make eight,
  // followed by the same End as after success.
  Script(start + Steps{S("80B000F0F0", "6982")});
  EXPECT_NE(Raised([&] { card_.ReadBinaryFile(0x2001, 0, 480); }), "nothing");
  EXPECT_EQ(fake_.TransactionTrace(), held(8));
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, WritesBinaryChunksAndRecordsFromTheirStart) {
  // Hex text has two digits per byte, so the cut at 480 digits below is byte 240, and the
  // remaining 60 bytes (3C) go to offset F0.
  const std::string data = Ramp(0, 300);
  Script(Steps{S("80A40000022001", "9102")} + kV324 +
         Steps{S("80A4000002FF04", "9000"), S("80B2020007", "025800002001809000"),
               S("80A40000022001", "9102"), S("80D00000F0" + data.substr(0, 480), "9000"),
               S("80D000F03C" + data.substr(480), "9000")});
  card_.WriteBinaryFile(0x2001, FromHex(data), 0);
  EXPECT_TRUE(ScriptDone());

  // Twenty bytes at offset 10 of 16-byte records: record 0 keeps its first
  // ten bytes, record 1 is written from its start.
  Script(Steps{S("80A40000021001", "9101")} + kV324 +
         Steps{S("80A4000002FF04", "9000"), S("80B2010007", "100400001001009000"),
               S("80A40000021001", "9101"), S("80B200000A", Ramp(0xA0, 10) + "9000"),
               S("80D2000010" + Ramp(0xA0, 10) + Ramp(0, 6), "9000"),
               S("80D201000E" + Ramp(6, 14), "9000")});
  // A record is written from its first byte, so the ten bytes before the offset are read back and
  // sent again with the 6 new ones. The other 14 fill record 1 up to its last two bytes, which the
  // command leaves out.
  card_.WriteBinaryFile(0x1001, FromHex(Ramp(0, 20)), 10);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, MemoryOfAcos2) {
  // Option register 0, three files: 7964 - 18 - 2 total; the files take 10
  // bytes (12 in words), 16 and 1 (4 in words).
  Script(kAcos2 + Steps{S("80A4000002FF02", "9000"), S("80B2000003", "0000039000"),
                        S("80A4000002FF04", "9000"),
                        S("80B2000006",
                          "0A0100000001"
                          "9000"),
                        S("80B2010006",
                          "040400000002"
                          "9000"),
                        S("80B2020006",
                          "010100000003"
                          "9000")});
  // The third byte of the FF02 record, 03, is the number of blocks to read. File sizes are rounded
  // up to multiples of four, so 27 bytes of files cost 32.
  const auto space = card_.GetMemorySpace();
  EXPECT_EQ(space.total, 7944u);
  EXPECT_EQ(space.free, 7944u - 12 - 16 - 4);
  EXPECT_TRUE(ScriptDone());
}

TEST_F(AcosFilesTest, MemoryRunsOutAtTheFileThatDoesNotFit) {
  Script(kV316 + Steps{S("80A4000002FF02", "9000"), S("80B2000003", "0000029000"),
                       S("80A4000002FF04", "9000"),
                       S("80B2000006",
                         "80FF00000001"
                         "9000")});
  // 128 x 255 bytes is more than 16384: free is 0 and the second block is
  // not read.
  EXPECT_EQ(card_.GetMemorySpace().free, 0u);
  EXPECT_TRUE(ScriptDone());
  // A record length of 0 is refused without an exchange: the six transmits are those of the call
  // above.
  EXPECT_EQ(Raised([&] { card_.GetMaximumFileRecordsCount(0); }), kInvalid);
  EXPECT_EQ(Transmits(), 6u);
}

TEST_F(AcosFilesTest, LargestFilesThatFit) {
  const Steps memory = {S("80A4000002FF02", "9000"), S("80B2000003", "0000019000"),
                        S("80A4000002FF04", "9000"), S("80B2000007", "59D800000001809000")};
  // 24576 - 23000 = 1576 free.
  Script(kV324 + memory + memory);
  // The file count and blocks are read anew for each call, hence memory twice in the script. The
  // block's 59D8 is 23000. For 10-byte records 1576 / 10 is rounded down to 157.
  EXPECT_EQ(card_.GetMaximumBinaryFileSize(), 1576u);
  EXPECT_EQ(card_.GetMaximumFileRecordsCount(10), 157);
  EXPECT_TRUE(ScriptDone());

  // Below 324, whole 128-byte records: 16384 - 1000 leaves 120 of them.
  Script(kV316 + Steps{S("80A4000002FF02", "9000"), S("80B2000003", "0000019000"),
                       S("80A4000002FF04", "9000"),
                       S("80B2000006",
                         "640A00000001"
                         "9000")});
  // The block's 64 0A is 100 x 10 = 1000 bytes. 15384 / 128 is 120.19, so the partial record is
  // dropped.
  EXPECT_EQ(card_.GetMaximumBinaryFileSize(), 120u * 128);
}

TEST_F(AcosFilesTest, ZeroingBlocks) {
  Script(Steps{S("80A4000002FF02", "9000"), S("80B2000003", "0000039000")} + kV324 +
         Steps{S("80A4000002FF04", "9000"), S("80D2010007 00000000000000", "9000"),
               S("80D2020007 00000000000000", "9000"), S("80A4000002FF02", "9000"),
               S("80B2000003", "0000039000"), S("80A4000002FF04", "9000"),
               S("80D2000007 00000000000000", "9000")});
  // With three files, starting at 1 clears blocks 1 and 2. Starting at 3 reads the count and finds
  // nothing to clear. The single-block call goes straight to FF04 without asking for the count.
  card_.ZeroAllFileDefinitionBlocksFrom(1);
  card_.ZeroAllFileDefinitionBlocksFrom(3);
  card_.ZeroFileDefinitionBlock(0);
  EXPECT_TRUE(ScriptDone());
}

}  // namespace
}  // namespace pcsc1c
