/*
 * Lays out counter and PSC in the same byte array as the data, so a new PSC goes through the
 * ordinary Write.
 */
#include "vcard/sle4428_card.h"

#include <algorithm>
#include <stdexcept>

namespace pcsc1c::vcard {

Sle4428Card::Sle4428Card(Sle4428Options options) : MemoryCard(kSize, kSize) {
  if (options.psc.size() != kPinLength) throw std::invalid_argument("psc must be 2 bytes");
  if (options.memory.size() > kCounterAddress) {
    throw std::invalid_argument("memory is longer than the 1021 data bytes");
  }
  std::copy(options.memory.begin(), options.memory.end(), memory_.begin());
  memory_[kCounterAddress] = CounterWithAttempts(options.attempts, 8);
  std::copy(options.psc.begin(), options.psc.end(), memory_.begin() + kPinAddress);
  // at() throws for an address past the end instead of writing there.
  for (const std::size_t address : options.protected_bytes) writable_.at(address) = false;
}

void Sle4428Card::ChangePin(const Bytes& pin) {
  // A third byte would run past address 1023, and a single one would change half the code.
  if (pin.size() != kPinLength) throw MemoryRefused(MemoryRefusal::kWrongLength);
  Write(kPinAddress, pin);
}

Bytes Sle4428Card::Pin() const {
  return Bytes(memory_.begin() + kPinAddress, memory_.begin() + kPinAddress + kPinLength);
}

}  // namespace pcsc1c::vcard
