#pragma once
// A long read or write laid over card memory, worked out before anything is
// sent: the card class walks the steps and does only the exchanges. Keeping
// the walk pure lets the block order, the partial-unit merges and the points
// of re-authentication be checked without a card.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace pcsc1c {

struct TransferStep {
  enum class Action : std::uint8_t {
    // Authenticate `unit` (a sector) with the key of the last authentication.
    Authenticate,
    // Read `unit` and keep its bytes `unitOffset` .. + `length`.
    Read,
    // Write the whole of `unit` from the caller's data at `dataIndex`.
    Write,
    // Read `unit`, lay the caller's `length` bytes at `dataIndex` over it at
    // `unitOffset`, and write it back.
    ReadMergeWrite,
  };
  Action action;
  std::uint8_t unit;        // block or page; the sector for Authenticate
  std::uint8_t unitOffset;  // first byte of the range within the unit
  std::uint8_t length;      // bytes of the range in this unit
  std::uint32_t dataIndex;  // where those bytes sit within the caller's range
  friend bool operator==(const TransferStep&, const TransferStep&) = default;
};

using TransferPlan = std::vector<TransferStep>;

// What a walk is to do with each unit it covers.
enum class TransferKind { Read, Write };

// Lays `length` bytes at `offset` over the units `map` names, `unitSize`
// bytes each: byte k of the range lives in unit map[k / unitSize] at
// k % unitSize. `authenticateBefore` names the sector a unit needs opened
// first, or nothing when the one open already serves. A range past the
// map's end is coded error 0 under `source`, checked without overflow.
TransferPlan LayOverUnits(
    std::span<const std::uint8_t> map, std::uint8_t unitSize, std::uint32_t offset,
    std::uint32_t length, TransferKind kind, const char16_t* source,
    const std::function<std::optional<std::uint8_t>(std::uint8_t unit)>& authenticateBefore = {});

}  // namespace pcsc1c
