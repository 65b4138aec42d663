/*
 * Converts SLE4442 write protection between the 32-bit mask and the forms the readers and
 * libraries use, and works out what to send to protect bytes. In the mask a set bit means
 * writable, while in the SCM status bytes a set bit 0 means protected, so the SCM conversions
 * invert. Span inputs are checked for length before they are indexed, and a short one raises
 * InvalidParameter.
 */
#include "cards/memory/protection_mask.h"

#include "cards/memory/memory_status_words.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

// `i` must stay below 32, as a wider shift of a 32-bit value is undefined.
constexpr std::uint32_t Bit(std::uint32_t i) { return std::uint32_t{1} << i; }

// A short buffer here is a caller's slip; refusing it beats reading past it.
void Require(std::span<const std::uint8_t> bytes, std::size_t size) {
  if (bytes.size() < size) throw CCodedException(CodedError::InvalidParameter, kSle4442Source);
}

}  // namespace

bool IsSle4442ByteProtected(std::uint32_t mask, std::uint32_t address) {
  // The range test comes first so that Bit is not reached with an address of 32 or more.
  return address < kSle4442ProtectableBytes && (mask & Bit(address)) == 0;
}

std::uint32_t Sle4442MaskFromLittleEndian(std::span<const std::uint8_t> bytes) {
  Require(bytes, 4);
  // Widening each byte before the shift keeps the top one out of a signed int's sign bit. F0 FF FF
  // FF gives 0xFFFFFFF0: bytes 0 to 3 are protected.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

Bytes Sle4442MaskToLittleEndian(std::uint32_t mask) {
  return {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8),
          static_cast<std::uint8_t>(mask >> 16), static_cast<std::uint8_t>(mask >> 24)};
}

std::uint32_t Sle4442MaskFromScmStatus(std::span<const std::uint8_t> status) {
  Require(status, kSle4442ProtectableBytes);
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < kSle4442ProtectableBytes; ++i) {
    // Bits 1 to 7 of the status byte are ignored.
    if ((status[i] & 1) == 0) mask |= Bit(i);
  }
  return mask;
}

Bytes Sle4442ScmStatusFromMask(std::uint32_t mask) {
  Bytes status(kSle4442ProtectableBytes);
  for (std::uint32_t i = 0; i < kSle4442ProtectableBytes; ++i) {
    status[i] = (mask & Bit(i)) == 0 ? 1 : 0;
  }
  return status;
}

std::uint32_t Sle4442ProtectByCompare(std::uint32_t mask, std::span<const std::uint8_t> cardBytes,
                                      std::span<const std::uint8_t> offered) {
  Require(cardBytes, kSle4442ProtectableBytes);
  Require(offered, kSle4442ProtectableBytes);
  for (std::uint32_t i = 0; i < kSle4442ProtectableBytes; ++i) {
    // Bits are only cleared here, so a byte protected earlier stays so even when the offered value
    // differs.
    if (offered[i] == cardBytes[i]) mask &= ~Bit(i);
  }
  return mask;
}

Bytes Sle4442ProtectionOffer(std::uint32_t requested, std::span<const std::uint8_t> cardBytes) {
  Require(cardBytes, kSle4442ProtectableBytes);
  Bytes offer(cardBytes.begin(), cardBytes.begin() + kSle4442ProtectableBytes);
  for (std::uint32_t i = 0; i < kSle4442ProtectableBytes; ++i) {
    // A complement differs from its original in every bit, so it cannot match: a spared 0xA2 is
    // offered as 0x5D.
    if ((requested & Bit(i)) != 0) offer[i] = static_cast<std::uint8_t>(~offer[i]);
  }
  return offer;
}

std::vector<std::uint8_t> Sle4442BytesToProtect(std::uint32_t requested, std::uint32_t current) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < kSle4442ProtectableBytes; ++i) {
    // With 0xFFFFFFF0 requested and 0xFFFFFFFC current, bytes 0 and 1 are already protected, so
    // the result is 2 and 3.
    if ((requested & Bit(i)) == 0 && (current & Bit(i)) != 0) {
      bytes.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return bytes;
}

bool IsSle4428ProtectedScmStatus(std::uint32_t returnedLength, std::uint8_t status) {
  // With a length of 0 the status byte is not consulted, and the answer is false.
  return returnedLength != 0 && (status & 1) != 0;
}

}  // namespace pcsc1c
