/*
 * Builds the storage command bytes without sending anything or keeping state. Commands with a body
 * share one helper that sets Lc; the others are written out in full.
 */
#include "cards/contactless/pcsc20_commands.h"

#include <algorithm>

#include "cards/contactless/contactless_errors.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kGetData = 0xCA;
constexpr std::uint8_t kLoadKeys = 0x82;
constexpr std::uint8_t kAuthenticate = 0x88;
constexpr std::uint8_t kReadBinary = 0xB0;
constexpr std::uint8_t kUpdateBinary = 0xD6;

// Addresses travel high byte first: 0x0123 goes out as 01 23.
std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

// Header and Lc, then the data: a body longer than one Lc byte counts would
// be sent cut short, so it is refused.
Bytes WithBody(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
               std::span<const std::uint8_t> body) {
  // The source is fixed here because these functions are not told which card class is calling.
  if (body.size() > 0xFF) throw CCodedException(CodedError::InvalidParameter, kPcsc20ClSource);
  // Five header bytes precede the body, so a 6-byte key gives 11 bytes with Lc 06. An empty body
  // still sends Lc 00.
  Bytes apdu(5 + body.size());
  apdu[0] = kStorageClass;
  apdu[1] = ins;
  apdu[2] = p1;
  apdu[3] = p2;
  apdu[4] = static_cast<std::uint8_t>(body.size());
  std::copy(body.begin(), body.end(), apdu.begin() + 5);
  return apdu;
}

}  // namespace

Bytes GetUidApdu() { return {kStorageClass, kGetData, 0x00, 0x00, 0x00}; }

// The returned command contains a copy of the key, so wiping it is up to the caller.
Bytes LoadKeysApdu(std::uint8_t keyStructure, std::uint8_t keyNumber,
                   std::span<const std::uint8_t> key) {
  return WithBody(kLoadKeys, keyStructure, keyNumber, key);
}

Bytes AuthenticateApdu(std::uint16_t blockAddress, std::uint8_t keyType, std::uint8_t keyNumber) {
  return {kStorageClass, kAuthenticate, High(blockAddress), Low(blockAddress), keyType, keyNumber};
}

Bytes ReadBinaryApdu(std::uint16_t address, std::uint8_t le) {
  return {kStorageClass, kReadBinary, High(address), Low(address), le};
}

// Four bytes for address 4 become FF D6 00 04 04 and then the data.
Bytes UpdateBinaryApdu(std::uint16_t address, std::span<const std::uint8_t> data) {
  return WithBody(kUpdateBinary, High(address), Low(address), data);
}

}  // namespace pcsc1c
