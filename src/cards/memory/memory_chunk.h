#pragma once
// A long read or write goes to the card as a series of exchanges or library
// calls; the card families plan the series up front, so that every range
// is refused before the first byte is sent.
#include <cstdint>
#include <vector>

namespace pcsc1c {

// One exchange's share of a range: `length` card bytes from `address`.
// Its bytes sit in the caller's buffer at `address` minus the range's start,
// whatever order the chunks are sent in.
struct MemoryChunk {
  std::uint32_t address;
  std::uint32_t length;
  friend bool operator==(const MemoryChunk&, const MemoryChunk&) = default;
};

// The chunks in the order they are sent.
using ChunkPlan = std::vector<MemoryChunk>;

}  // namespace pcsc1c
