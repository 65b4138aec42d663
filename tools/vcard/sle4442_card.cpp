/*
 * Keeps the counter and PSC in members of their own, so the initial image may fill all 256 bytes.
 */
#include "vcard/sle4442_card.h"

#include <algorithm>
#include <stdexcept>

namespace pcsc1c::vcard {

Sle4442Card::Sle4442Card(Sle4442Options options)
    : MemoryCard(kSize, kProtectable),
      counter_(CounterWithAttempts(options.attempts, 3)),
      psc_(std::move(options.psc)) {
  if (psc_.size() != kPinLength) throw std::invalid_argument("psc must be 3 bytes");
  if (options.memory.size() > kSize) throw std::invalid_argument("memory is longer than 256 bytes");
  std::copy(options.memory.begin(), options.memory.end(), memory_.begin());
  for (const std::size_t address : options.protected_bytes) {
    // Address 31 is the last one accepted; [] below does no range check.
    if (address >= kProtectable) throw std::invalid_argument("only bytes 0-31 can be protected");
    writable_[address] = false;
  }
}

void Sle4442Card::ChangePin(const Bytes& pin) {
  if (pin.size() != kPinLength) throw MemoryRefused(MemoryRefusal::kWrongLength);
  // Comes before the assignment, so a throw here leaves the old code in force.
  RequireSession();
  psc_ = pin;
}

}  // namespace pcsc1c::vcard
