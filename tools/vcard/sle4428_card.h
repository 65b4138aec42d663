#pragma once
// The SLE4428: 1024 bytes, each of which can be protected for good. The
// last three hold the error counter (byte 1021, eight bits) and the 2-byte
// PSC (1022-1023), which reads as zeros until it was presented; with a
// session open they are written like any other byte, which is how the PSC
// is changed and the counter refilled.
#include <cstdint>

#include "vcard/memory_card.h"

namespace pcsc1c::vcard {

struct Sle4428Options {
  // Memory from address 0, at most the 1021 data bytes; the rest stays FF.
  Bytes memory;
  Bytes psc = ParseHex("FFFF");
  unsigned attempts = 8;
  std::vector<std::size_t> protected_bytes;
};

class Sle4428Card : public MemoryCard {
 public:
  static constexpr std::size_t kSize = 1024;
  static constexpr std::size_t kCounterAddress = 1021;
  static constexpr std::size_t kPinAddress = 1022;
  static constexpr std::size_t kPinLength = 2;

  explicit Sle4428Card(Sle4428Options options = {});

  Bytes Atr() const override { return ParseHex("3B0492231091"); }
  MemoryCardKind Kind() const override { return MemoryCardKind::kSle4428; }
  std::size_t Size() const override { return kSize; }
  std::size_t ProtectableSize() const override { return kSize; }
  std::size_t PinLength() const override { return kPinLength; }
  std::uint8_t ErrorCounter() const override { return memory_[kCounterAddress]; }
  // A write of the code's two bytes, protection and all.
  void ChangePin(const Bytes& pin) override;

 private:
  std::uint8_t FullCounter() const override { return 0xFF; }
  void SetErrorCounter(std::uint8_t counter) override { memory_[kCounterAddress] = counter; }
  Bytes Pin() const override;
  bool Hidden(std::size_t address) const override { return address >= kPinAddress; }
};

}  // namespace pcsc1c::vcard
