/*
 * Checks how the end of a card answer becomes either success or a coded error. The status word is
 * taken from the last two bytes, matched against the rows of a map, and the deciding row gives the
 * error, while the map supplies the source name. ChunkData builds on this and also hands back the
 * data in front of the word. The maps differ by card and command, so one word can mean success in
 * one and a refusal in another: 9000 passes for SLE4442 data but means a blocked code for its CCID
 * PIN.
 */
#include "cards/memory/memory_status_words.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "memory/memory_test_support.h"
#include "support/hex.h"

namespace pcsc1c {
namespace {

using testing::Coded;
using testing::FromHex;
using testing::kNone;
using testing::Refusal;
using testing::RefusalOf;

struct MapCase {
  const char* name;
  const StatusWordMap& map;
  const char* source;
  std::uint16_t sw;
  std::optional<CodedError> error;
  // Pinning the index as well as the error catches a reordered map. 6300 must stop at row 1,
  // before row 2, which takes words as different as 6303 and 6A82.
  std::size_t row;  // the row that decides
};

TEST(MemoryStatusWords, EachRowDecidesItsWords) {
  const MapCase cases[] = {
      {"4442 data", kSle4442DataAnswers, "PCSCCard_SLE4442", 0x9000, std::nullopt, 0},
      {"4442 data", kSle4442DataAnswers, "PCSCCard_SLE4442", 0x9001, CodedError::UnexpectedResponse,
       1},
      {"4442 data", kSle4442DataAnswers, "PCSCCard_SLE4442", 0x6A82, CodedError::UnexpectedResponse,
       1},
      {"4442 data", kSle4442DataAnswers, "PCSCCard_SLE4442", 0x0000, CodedError::UnexpectedResponse,
       1},
      {"4428 data", kSle4428DataAnswers, "PCSCCard_SLE4428", 0x9000, std::nullopt, 0},
      {"4428 data", kSle4428DataAnswers, "PCSCCard_SLE4428", 0x6581, CodedError::UnexpectedResponse,
       1},
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x9007, std::nullopt, 0},
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x6300,
       CodedError::AccessCodeBlocked, 1},
      // Also 90 00: no attempt left, however the first byte reads.
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x9000,
       CodedError::AccessCodeBlocked, 1},
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x6303,
       CodedError::AccessCodeIncorrect, 2},
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x9006,
       CodedError::AccessCodeIncorrect, 2},
      {"4442 CCID PIN", kSle4442CcidPinAnswers, "PCSCCard_SLE4442", 0x6A82,
       CodedError::AccessCodeIncorrect, 2},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << std::hex << c.sw);
    const StatusWordRow* row = MatchStatusWord(c.map.rows, c.sw);
    // Must stop the test here, because the next check subtracts from this pointer to get the row
    // index.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row - c.map.rows.data(), static_cast<std::ptrdiff_t>(c.row));
    EXPECT_EQ(RefusalOf([&] { CheckStatusWord(c.map, c.sw); }),
              c.error ? Coded(*c.error, c.source) : kNone);
  }
}

TEST(MemoryStatusWords, TheWordIsTheAnswersLastTwoBytes) {
  EXPECT_EQ(AnswerStatusWord({}), 0);
  const Bytes one = FromHex("90");
  // A lone 90 gives 0, not 0x90. The data map of the SLE4442 above refuses 0x0000, so an answer
  // too short to hold a word cannot pass as success there.
  EXPECT_EQ(AnswerStatusWord(one), 0);
  const Bytes answer = FromHex("01 02 63 C2");
  EXPECT_EQ(AnswerStatusWord(answer), 0x63C2);
}

TEST(MemoryStatusWords, ChunkDataNeedsTheWordAndTheBytes) {
  const struct {
    const char* answer;
    std::uint32_t length;
    const char* data;  // null: refused with coded error 10
  } cases[] = {
      {"11 22 33 90 00", 3, "112233"},
      {"11 22 33 44 90 00", 3, "112233"},  // longer answers are cut
      {"11 22 90 00", 3, nullptr},
      {"11 22 33 62 82", 3, nullptr},
      {"90 00", 1, nullptr},
      {"", 1, nullptr},
  };
  // Both conditions are tested apart: "11 22 90 00" has the right word but two of three bytes, and
  // "11 22 33 62 82" has all three bytes but the wrong word.
  for (const auto& c : cases) {
    const Bytes answer = FromHex(c.answer);
    Bytes data;
    const Refusal refusal = RefusalOf([&] {
      const auto got = ChunkData(kSle4428DataAnswers, answer, c.length);
      // Copied inside the lambda because got ends with it. On a refusal this line is not reached
      // and data stays empty.
      data.assign(got.begin(), got.end());
    });
    if (c.data == nullptr) {
      EXPECT_EQ(refusal, Coded(CodedError::UnexpectedResponse, "PCSCCard_SLE4428")) << c.answer;
    } else {
      EXPECT_EQ(refusal, kNone) << c.answer;
      EXPECT_EQ(data, FromHex(c.data)) << c.answer;
    }
  }
}

}  // namespace
}  // namespace pcsc1c
