#pragma once
// The SLE4442: 256 bytes of main memory, a 32-bit protection memory whose
// bit i guards byte i for i < 32, and a security memory holding the error
// counter (three bits) and the 3-byte PSC. The PSC is changed through the
// security memory, which only an open session may write.
#include <cstdint>

#include "vcard/memory_card.h"

namespace pcsc1c::vcard {

struct Sle4442Options {
  // Main memory from address 0; the rest stays FF.
  Bytes memory;
  Bytes psc = ParseHex("FFFFFF");
  unsigned attempts = 3;
  std::vector<std::size_t> protected_bytes;
};

class Sle4442Card : public MemoryCard {
 public:
  static constexpr std::size_t kSize = 256;
  static constexpr std::size_t kProtectable = 32;
  static constexpr std::size_t kPinLength = 3;

  explicit Sle4442Card(Sle4442Options options = {});

  // The synchronous answer to reset behind the ISO header readers put on it.
  Bytes Atr() const override { return ParseHex("3B04A2131091"); }
  MemoryCardKind Kind() const override { return MemoryCardKind::kSle4442; }
  std::size_t Size() const override { return kSize; }
  std::size_t ProtectableSize() const override { return kProtectable; }
  std::size_t PinLength() const override { return kPinLength; }
  std::uint8_t ErrorCounter() const override { return counter_; }

  // The code lives in the security memory, outside the 256 bytes.
  void ChangePin(const Bytes& pin) override;

 private:
  std::uint8_t FullCounter() const override { return 0x07; }
  void SetErrorCounter(std::uint8_t counter) override { counter_ = counter; }
  Bytes Pin() const override { return psc_; }

  std::uint8_t counter_;
  Bytes psc_;
};

}  // namespace pcsc1c::vcard
