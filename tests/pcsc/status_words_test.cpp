/*
 * Checks the lookup that turns a card's status word into success or a family's error.
 * MatchStatusWord returns the first row whose value equals the word under the row's mask, and
 * CheckStatusWord passes that row's error, if there is one, to the family's raise function.
 */
#include "pcsc/status_words.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors/exceptions.h"

namespace pcsc1c {
namespace {

// A family's table as the families write them: exact words first, then
// SW1 classes, then everything else.
constexpr StatusWordRow kRows[] = {
    {0x9000, 0xFFFF, std::nullopt}, {0x6982, 0xFFFF, 14}, {0x6100, 0xFF00, std::nullopt},
    {0x6300, 0xFF00, 11},           {0x0000, 0x0000, 10},
};

// Carries both raise arguments to the catch block for comparison.
struct FamilyError {
  std::int32_t code;
  std::uint16_t sw;
};
void RaiseFamily(std::int32_t code, std::uint16_t sw) { throw FamilyError{code, sw}; }
void ReturnsInstead(std::int32_t, std::uint16_t) {}

// 0x63C2 & 0xFF00 is 0x6300, so it raises 11. The all-zero mask matches every word, which is why
// that row must stay last.
TEST(StatusWords, FirstMatchingRowDecides) {
  const std::pair<std::uint16_t, std::optional<std::int32_t>> cases[] = {
      {0x9000, std::nullopt}, {0x6982, 14}, {0x6110, std::nullopt},
      {0x63C2, 11},           {0x6A82, 10}, {0x0000, 10},
  };
  const StatusWordMap map{kRows, RaiseFamily};
  for (const auto& [sw, error] : cases) {
    const StatusWordRow* row = MatchStatusWord(kRows, sw);
    ASSERT_NE(row, nullptr) << std::hex << sw;
    EXPECT_EQ(row->error, error) << std::hex << sw;
    try {
      CheckStatusWord(map, sw);
      EXPECT_FALSE(error.has_value()) << std::hex << sw << " raised nothing";
    } catch (const FamilyError& e) {
      EXPECT_EQ(std::optional<std::int32_t>(e.code), error) << std::hex << sw;
      EXPECT_EQ(e.sw, sw);
    }
  }
}

TEST(StatusWords, AWordNoRowMatchesIsAccepted) {
  constexpr StatusWordRow rows[] = {{0x6982, 0xFFFF, 14}};
  EXPECT_EQ(MatchStatusWord(rows, 0x9000), nullptr);
  EXPECT_NO_THROW(CheckStatusWord({rows, RaiseFamily}, 0x9000));
}

// An error row must never pass for success, even when the raise function returns.
TEST(StatusWords, ARaiseThatReturnsStillFails) {
  EXPECT_THROW(CheckStatusWord({kRows, ReturnsInstead}, 0x6A82), CCodedException);
}

}  // namespace
}  // namespace pcsc1c
