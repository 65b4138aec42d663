#pragma once
// Write protection of the memory cards as numbers. SLE4442: a 32-bit mask
// over card bytes 0-31, bit i for byte i, 1 while the byte can still be
// written, 0 once it is protected; protection only ever clears bits.
// SLE4428: one protection bit per card byte, reported byte by byte.
#include <cstdint>
#include <span>
#include <vector>

#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint32_t kSle4442ProtectableBytes = 32;
// The mask of a card with no byte protected.
inline constexpr std::uint32_t kSle4442Unprotected = 0xFFFFFFFFu;

// Bytes from 32 up cannot be protected, so they never are.
bool IsSle4442ByteProtected(std::uint32_t mask, std::uint32_t address);

// The mask as the ACS readers and the OMNIKEY library give it: four bytes,
// least significant first. Fewer than four bytes are refused with coded error 0.
std::uint32_t Sle4442MaskFromLittleEndian(std::span<const std::uint8_t> bytes);
Bytes Sle4442MaskToLittleEndian(std::uint32_t mask);

// The SCM library reports one status byte per card byte, bit 0 set while
// the byte is protected. Fewer than 32 status bytes are refused likewise.
std::uint32_t Sle4442MaskFromScmStatus(std::span<const std::uint8_t> status);
Bytes Sle4442ScmStatusFromMask(std::uint32_t mask);

// The card protects a byte when it is given the byte's own value and leaves
// it alone otherwise: the mask after comparing `offered` (32 bytes) with
// the card's bytes 0-31.
std::uint32_t Sle4442ProtectByCompare(std::uint32_t mask, std::span<const std::uint8_t> cardBytes,
                                      std::span<const std::uint8_t> offered);

// What a request for the mask `requested` offers the card over the ACS
// readers, all 32 bytes at once: the card's bytes where `requested` protects
// (bit 0), their complements where it leaves the byte alone (bit 1), so
// that no byte the request spares can compare equal.
Bytes Sle4442ProtectionOffer(std::uint32_t requested, std::span<const std::uint8_t> cardBytes);

// The bytes the vendor libraries are asked to protect one by one, in
// address order: those `requested` protects and `current` still leaves
// writable. Already protected bytes are not asked again.
std::vector<std::uint8_t> Sle4442BytesToProtect(std::uint32_t requested, std::uint32_t current);

// The mask once a request is carried out: a bit once cleared stays cleared.
constexpr std::uint32_t Sle4442MaskAfter(std::uint32_t current, std::uint32_t requested) {
  return current & requested;
}

// SLE4428 through the SCM library: a protected byte comes back as a status
// byte with bit 0 set; a read that returned no status byte says nothing.
bool IsSle4428ProtectedScmStatus(std::uint32_t returnedLength, std::uint8_t status);

}  // namespace pcsc1c
