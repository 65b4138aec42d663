#pragma once
// How a card family reads the status words of its commands: a table per
// family, first match wins. A row that names no error accepts the response;
// a status word no row matches is accepted too, so a family ends its table
// with a catch-all row when everything else is a failure.
#include <cstdint>
#include <optional>
#include <span>

namespace pcsc1c {

struct StatusWordRow {
  std::uint16_t value;
  std::uint16_t mask;                 // 0xFFFF: the whole word; 0xFF00: SW1 alone; 0: any
  std::optional<std::int32_t> error;  // the family's error code; none: accepted
};

struct StatusWordMap {
  std::span<const StatusWordRow> rows;
  // Raises the family's error of a row; `sw` is the status word it matched.
  void (*raise)(std::int32_t error, std::uint16_t sw);
};

// The row that decides `sw`, or null when none matches.
const StatusWordRow* MatchStatusWord(std::span<const StatusWordRow> rows, std::uint16_t sw);
// Raises the family error that `map` gives `sw`, if any.
void CheckStatusWord(const StatusWordMap& map, std::uint16_t sw);

}  // namespace pcsc1c
