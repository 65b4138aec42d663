/*
 * Models the memory, write protection and PIN rules shared by contact memory cards. PresentPin
 * opens a session by setting presented_, which Write and CompareAndProtect require and which Read
 * uses to decide whether hidden bytes are shown. Subclasses supply the PIN, the error counter and
 * the hidden addresses. Refusals are thrown as MemoryRefused, and two helpers parse the protect
 * and counter settings.
 */
#include "vcard/memory_card.h"

#include <algorithm>
#include <string>

#include "vcard/apdu.h"
#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

// The highest bit still set goes first, so the bits left are always the
// lowest ones and the counter reads as a count of attempts (07, 03, 01, 00).
std::uint8_t WithoutTopBit(std::uint8_t counter) {
  for (int bit = 7; bit >= 0; --bit) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if (counter & mask) return static_cast<std::uint8_t>(counter & ~mask);
  }
  return 0;
}

std::size_t ParseAddress(const std::string& text, std::size_t limit) {
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    // Base 0 accepts decimal and 0x forms; text that is no number or too large throws and joins
    // the error path below.
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw std::invalid_argument("not an address: \"" + text + "\"");
  }
  if (value >= limit) {
    throw std::invalid_argument("address " + text + " is past " + std::to_string(limit - 1));
  }
  return value;
}

}  // namespace

MemoryRefused::MemoryRefused(MemoryRefusal refusal)
    : std::runtime_error("memory card refused the command"), refusal_(refusal) {}

// Memory starts as all FF with each protectable byte still writable. The size of writable_ marks
// where protection ends.
MemoryCard::MemoryCard(std::size_t size, std::size_t protectable)
    : memory_(size, 0xFF), writable_(protectable, true) {}

Bytes MemoryCard::Apdu(const Bytes& /*command*/) {
  return Serialize(Response({}, sw::kClaNotSupported));
}

void MemoryCard::CheckRange(std::size_t address, std::size_t length, std::size_t limit) const {
  if (length == 0) throw MemoryRefused(MemoryRefusal::kWrongLength);
  // Written as a subtraction so that a huge length cannot wrap around; the first test keeps limit
  // - address positive. With limit 256 and address 250, a length of 6 passes and 7 is refused.
  if (address >= limit || length > limit - address) {
    throw MemoryRefused(MemoryRefusal::kOutOfRange);
  }
}

void MemoryCard::RequireSession() const {
  // Checked first, so a blocked card reports that rather than asking for a PIN.
  if (Blocked()) throw MemoryRefused(MemoryRefusal::kBlocked);
  if (!presented_) throw MemoryRefused(MemoryRefusal::kPinRequired);
}

bool MemoryCard::Writable(std::size_t address) const {
  // Addresses beyond the protectable area have no protection bit and count as writable.
  return address >= writable_.size() || writable_[address];
}

Bytes MemoryCard::Read(std::size_t address, std::size_t length) const {
  CheckRange(address, length, memory_.size());
  Bytes out(memory_.begin() + static_cast<std::ptrdiff_t>(address),
            memory_.begin() + static_cast<std::ptrdiff_t>(address + length));
  // Reading needs no session, but hidden bytes come back as 00 until the PIN has been presented.
  if (!presented_) {
    for (std::size_t i = 0; i < length; ++i) {
      if (Hidden(address + i)) out[i] = 0x00;
    }
  }
  return out;
}

void MemoryCard::Write(std::size_t address, const Bytes& data) {
  CheckRange(address, data.size(), memory_.size());
  RequireSession();
  // The chip would skip a protected byte and write the rest; the firmware
  // checks first, so a refused write leaves the whole range as it was. A
  // protected byte rewritten with its own value is no change at all.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!Writable(address + i) && memory_[address + i] != data[i]) {
      throw MemoryRefused(MemoryRefusal::kProtected);
    }
  }
  std::copy(data.begin(), data.end(), memory_.begin() + static_cast<std::ptrdiff_t>(address));
}

void MemoryCard::CompareAndProtect(std::size_t address, const Bytes& offered) {
  CheckRange(address, offered.size(), writable_.size());
  RequireSession();
  for (std::size_t i = 0; i < offered.size(); ++i) {
    // A byte is locked only if the caller offers its present value; a mismatch is skipped without
    // an error, so callers must read ProtectionBits to learn what was locked.
    if (memory_[address + i] == offered[i]) writable_[address + i] = false;
  }
}

Bytes MemoryCard::ProtectionBits(std::size_t address, std::size_t length) const {
  CheckRange(address, length, writable_.size());
  // One bit per address, lowest bit first and counted from the start address; 1 means still
  // writable. Ten addresses take two bytes, with the tenth in bit 1 of the second and the unused
  // bits left 0.
  Bytes bits((length + 7) / 8, 0x00);
  for (std::size_t i = 0; i < length; ++i) {
    if (writable_[address + i])
      bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | 1u << (i % 8));
  }
  return bits;
}

std::uint8_t MemoryCard::PresentPin(const Bytes& pin) {
  // A PIN of the wrong length is refused before anything changes: it costs no attempt and leaves
  // an open session open.
  if (pin.size() != PinLength()) throw MemoryRefused(MemoryRefusal::kWrongLength);
  // Any attempt ends the session it might have had.
  presented_ = false;
  const std::uint8_t counter = ErrorCounter();
  // With no attempts left the PIN is not even compared, so the right one cannot revive the card.
  if (counter == 0) return 0;
  // The attempt is spent before the comparison and given back only on a match. From 07, a wrong
  // PIN leaves 03, while the right one restores the full counter.
  SetErrorCounter(WithoutTopBit(counter));
  if (pin == Pin()) {
    SetErrorCounter(FullCounter());
    presented_ = true;
  }
  return ErrorCounter();
}

Bytes MemoryCard::VisiblePin() const {
  // Outside a session the caller gets zeros of the same length, so the size of the answer does not
  // change.
  if (presented_) return Pin();
  return Bytes(PinLength(), 0x00);
}

// Expands text such as "0-3,8" into 0, 1, 2, 3, 8. Ranges include both ends, the limit itself is
// excluded, and repeated addresses are kept. An empty item, as after a trailing comma, is refused
// by ParseAddress.
std::vector<std::size_t> ParseAddressList(const std::string& text, std::size_t limit) {
  std::vector<std::size_t> addresses;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
      addresses.push_back(ParseAddress(item, limit));
    } else {
      const std::size_t first = ParseAddress(item.substr(0, dash), limit);
      const std::size_t last = ParseAddress(item.substr(dash + 1), limit);
      if (last < first) throw std::invalid_argument("range \"" + item + "\" runs backwards");
      for (std::size_t a = first; a <= last; ++a) addresses.push_back(a);
    }
    start = comma + 1;
  }
  return addresses;
}

std::uint8_t CounterWithAttempts(unsigned attempts, unsigned most) {
  if (attempts > most) {
    throw std::invalid_argument("counter: at most " + std::to_string(most) + " attempts");
  }
  // Sets one low bit per attempt, the pattern WithoutTopBit counts down: 3 gives 07, 8 gives FF
  // and 0 gives 00. The result is one byte, so most must not exceed 8.
  return static_cast<std::uint8_t>((1u << attempts) - 1u);
}

}  // namespace pcsc1c::vcard
