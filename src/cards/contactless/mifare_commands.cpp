/*
 * Builds the key-loading, authentication and value commands in the form each reader family takes,
 * and sends nothing itself. GetKeySlotCount says which key places a reader has; CheckKeyReference
 * turns that into a refusal, and both builders of key commands call it first, so a bad key
 * reference yields no command. A key kept in the object is handled in two stages:
 * MifareLoadKeyApdu returns nothing for it, and MifareAuthenticateApdus later supplies its LOAD
 * KEYS along with the authentication.
 */
#include "cards/contactless/mifare_commands.h"

#include <algorithm>

#include "cards/contactless/contactless_errors.h"
#include "cards/contactless/mifare_geometry.h"
#include "cards/contactless/pcsc20_commands.h"

namespace pcsc1c {

namespace {

// Key structure bytes of LOAD KEYS: a plain key into a lasting slot, or
// into the reader's volatile memory for the next authentication only.
constexpr std::uint8_t kNonVolatileKey = 0x20;
constexpr std::uint8_t kVolatileKey = 0x00;
// The volatile slot an ACS reader authenticates a cached key from.
constexpr std::uint8_t kAcr122TransientSlot = 0x00;
// One past the numbered slots, which end at 15 * 2 + 1 = 31 (0x1F), so loading a cached key does
// not overwrite a key stored in the reader.
constexpr std::uint8_t kAcsTransientSlot = 0x20;

// The card class's key cache also has 16 entries and is indexed by numbers checked against this
// count, so raising it here alone would let LoadKey write past the cache.
constexpr std::uint8_t kAllSlots = 16;

[[noreturn]] void Refuse(CodedError error) { throw CCodedException(error, kMifareSource); }

void CheckKeySize(std::span<const std::uint8_t> key) {
  if (key.size() != kMifareKeySize) Refuse(CodedError::InvalidParameter);
}

// Works on the unsigned bit pattern, so a negative value goes out in two's complement: -2 becomes
// FE FF FF FF.
std::array<std::uint8_t, 4> LittleEndian(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// SCM: the reader's own value command with the operation byte (C1
// increment, C0 decrement) and the block again. OMNIKEY: one instruction
// per operation. ACS: one instruction, the operation in the data, and the
// value most significant byte first.
Bytes ValueApdu(ReaderFamily family, std::uint8_t block, std::int32_t value, bool increment) {
  // The fifth byte of each form counts the bytes after it: 6 for operation, block and value, 4 for
  // the value alone, 5 for operation and value. For 1000 (0x3E8), w is E8 03 00 00, and ACS gets
  // 00 00 03 E8.
  const auto w = LittleEndian(value);
  switch (family) {
    case ReaderFamily::SCM:
      return {0xFF,  0xF0, 0x00, block, 0x06, static_cast<std::uint8_t>(increment ? 0xC1 : 0xC0),
              block, w[0], w[1], w[2],  w[3]};
    case ReaderFamily::OMNIKEY:
      return {0xFF, static_cast<std::uint8_t>(increment ? 0xD4 : 0xD8),
              0x00, block,
              0x04, w[0],
              w[1], w[2],
              w[3]};
    case ReaderFamily::ACS:
      return {0xFF, 0xD7, 0x00, block, 0x05, static_cast<std::uint8_t>(increment ? 0x01 : 0x02),
              w[3], w[2], w[1], w[0]};
    case ReaderFamily::Other: break;
  }
  Refuse(CodedError::ReaderTypeNotSupported);
}

}  // namespace

// A count of 0 means there is no such key place, and CheckKeyReference then refuses even number 0.
// SCM and OMNIKEY keys live in the reader, ACR122 keys in the object, and other ACS models allow
// both.
std::uint8_t GetKeySlotCount(ReaderClass reader, bool keyInReader) {
  switch (reader.family) {
    case ReaderFamily::SCM: return keyInReader ? 1 : 0;
    case ReaderFamily::OMNIKEY: return keyInReader ? kAllSlots : 0;
    case ReaderFamily::ACS:
      if (reader.model == ReaderModel::AcsAcr122) return keyInReader ? 0 : kAllSlots;
      return kAllSlots;
    case ReaderFamily::Other: break;
  }
  Refuse(CodedError::ReaderTypeNotSupported);
}

void CheckKeyReference(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                       std::uint8_t keyNumber) {
  if (keyType != kKeyTypeA && keyType != kKeyTypeB) Refuse(CodedError::InvalidParameter);
  if (keyNumber >= GetKeySlotCount(reader, keyInReader)) {
    throw CPCSC20CLException(Pcsc20ClError::InvalidKeyNumber, kMifareSource);
  }
}

// Number 3 gives slot 6 for key A and slot 7 for key B.
std::uint8_t KeySlot(std::uint8_t keyType, std::uint8_t keyNumber) {
  return static_cast<std::uint8_t>(keyNumber * 2 + (keyType == kKeyTypeB ? 1 : 0));
}

std::optional<Bytes> MifareLoadKeyApdu(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                                       std::uint8_t keyNumber, std::span<const std::uint8_t> key) {
  CheckKeyReference(reader, keyInReader, keyType, keyNumber);
  CheckKeySize(key);
  switch (reader.family) {
    case ReaderFamily::SCM:
      // The single SCM slot is addressed by the key type itself.
      return LoadKeysApdu(kVolatileKey, keyType, key);
    case ReaderFamily::OMNIKEY:
      return LoadKeysApdu(kNonVolatileKey, KeySlot(keyType, keyNumber), key);
    case ReaderFamily::ACS:
      // The reference and the key size have passed their checks by now, so the caller can store
      // the key without repeating them.
      if (!keyInReader) return std::nullopt;
      return LoadKeysApdu(kNonVolatileKey, KeySlot(keyType, keyNumber), key);
    case ReaderFamily::Other: break;
  }
  Refuse(CodedError::ReaderTypeNotSupported);
}

MifareAuthentication MifareAuthenticateApdus(ReaderClass reader, std::uint8_t sector,
                                             bool keyInReader, std::uint8_t keyType,
                                             std::uint8_t keyNumber,
                                             std::span<const std::uint8_t> cachedKey) {
  CheckKeyReference(reader, keyInReader, keyType, keyNumber);
  const std::uint8_t block = FirstBlockOfSector(sector);
  switch (reader.family) {
    case ReaderFamily::SCM: return {std::nullopt, AuthenticateApdu(block, keyType, 0)};
    case ReaderFamily::OMNIKEY:
      return {std::nullopt, AuthenticateApdu(block, keyType, KeySlot(keyType, keyNumber))};
    case ReaderFamily::ACS: {
      if (keyInReader) {
        return {std::nullopt, AuthenticateApdu(block, keyType, KeySlot(keyType, keyNumber))};
      }
      CheckKeySize(cachedKey);
      const std::uint8_t slot =
          reader.model == ReaderModel::AcsAcr122 ? kAcr122TransientSlot : kAcsTransientSlot;
      // Both commands name the same slot and must be sent in this order: the authentication uses
      // the key the load has just put there.
      return {LoadKeysApdu(kVolatileKey, slot, cachedKey), AuthenticateApdu(block, keyType, slot)};
    }
    case ReaderFamily::Other: break;
  }
  Refuse(CodedError::ReaderTypeNotSupported);
}

Bytes MifareIncrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value) {
  return ValueApdu(family, block, value, true);
}

Bytes MifareDecrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value) {
  return ValueApdu(family, block, value, false);
}

MifareKey MakeBinaryCode(std::span<const std::uint8_t> ansiText) {
  if (ansiText.size() > kMifareKeySize) Refuse(CodedError::AccessCodeTooLong);
  // The bytes 31 32 become 31 32 FF FF FF FF, and an empty text gives six FF.
  MifareKey key;
  key.fill(0xFF);
  std::copy(ansiText.begin(), ansiText.end(), key.begin());
  return key;
}

}  // namespace pcsc1c
