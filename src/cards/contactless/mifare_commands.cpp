/*
 * Checks the arguments of Mifare Classic key commands and has the reader's form build the bytes;
 * nothing is sent from here. The overloads taking a reader class only look up its form and pass it
 * on, so the checks stand once, in the overloads taking a form. Loading and authenticating share
 * the same key check, which keeps the two in agreement on which key numbers exist.
 */
#include "cards/contactless/mifare_commands.h"

#include <algorithm>

#include "cards/contactless/contactless_errors.h"
#include "cards/contactless/mifare_geometry.h"
#include "cards/contactless/pcsc20_commands.h"
#include "cards/contactless/reader_forms.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Refuse(CodedError error) { throw CCodedException(error, kMifareSource); }

void CheckKeySize(std::span<const std::uint8_t> key) {
  if (key.size() != kMifareKeySize) Refuse(CodedError::InvalidParameter);
}

// The value commands are told by the family alone.
const StorageReaderForm& FormOfFamily(ReaderFamily family) {
  return StorageReaderFormOf({family, ReaderModel::None});
}

}  // namespace

std::uint8_t GetKeySlotCount(ReaderClass reader, bool keyInReader) {
  return GetKeySlotCount(StorageReaderFormOf(reader), keyInReader);
}

std::uint8_t GetKeySlotCount(const StorageReaderForm& form, bool keyInReader) {
  return form.KeySlotCount(keyInReader);
}

void CheckKeyReference(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                       std::uint8_t keyNumber) {
  CheckKeyReference(StorageReaderFormOf(reader), keyInReader, keyType, keyNumber);
}

void CheckKeyReference(const StorageReaderForm& form, bool keyInReader, std::uint8_t keyType,
                       std::uint8_t keyNumber) {
  // The type is tested first, so a call with both a bad type and a bad number reports the type.
  if (keyType != kKeyTypeA && keyType != kKeyTypeB) Refuse(CodedError::InvalidParameter);
  // Numbers count from 0, so the slot count itself is already out of range. The count depends on
  // where the key lives, and a number valid in the cache may be refused for the reader.
  if (keyNumber >= form.KeySlotCount(keyInReader)) {
    throw CPCSC20CLException(Pcsc20ClError::InvalidKeyNumber, kMifareSource);
  }
}

std::uint8_t KeySlot(std::uint8_t keyType, std::uint8_t keyNumber) {
  // Key number 3 gives slot 6 for key A and slot 7 for key B. The result is cut to 8 bits, so
  // numbers from 128 up would wrap onto low slots.
  return static_cast<std::uint8_t>(keyNumber * 2 + (keyType == kKeyTypeB ? 1 : 0));
}

std::optional<Bytes> MifareLoadKeyApdu(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                                       std::uint8_t keyNumber, std::span<const std::uint8_t> key) {
  return MifareLoadKeyApdu(StorageReaderFormOf(reader), keyInReader, keyType, keyNumber, key);
}

std::optional<Bytes> MifareLoadKeyApdu(const StorageReaderForm& form, bool keyInReader,
                                       std::uint8_t keyType, std::uint8_t keyNumber,
                                       std::span<const std::uint8_t> key) {
  // Both checks run even when the form then returns no command, because the caller copies the key
  // into its cache on the strength of them.
  CheckKeyReference(form, keyInReader, keyType, keyNumber);
  CheckKeySize(key);
  return form.LoadKey(keyInReader, keyType, keyNumber, key);
}

MifareAuthentication MifareAuthenticateApdus(ReaderClass reader, std::uint8_t sector,
                                             bool keyInReader, std::uint8_t keyType,
                                             std::uint8_t keyNumber,
                                             std::span<const std::uint8_t> cachedKey) {
  return MifareAuthenticateApdus(StorageReaderFormOf(reader), sector, keyInReader, keyType,
                                 keyNumber, cachedKey);
}

MifareAuthentication MifareAuthenticateApdus(const StorageReaderForm& form, std::uint8_t sector,
                                             bool keyInReader, std::uint8_t keyType,
                                             std::uint8_t keyNumber,
                                             std::span<const std::uint8_t> cachedKey) {
  CheckKeyReference(form, keyInReader, keyType, keyNumber);
  // The sector is addressed by its first block: sector 2 by block 8, sector 33 by block 144. The
  // cached key is passed on unchecked, as it may be empty when the key is in the reader.
  return form.Authenticate(FirstBlockOfSector(sector), keyInReader, keyType, keyNumber, cachedKey);
}

Bytes MifareIncrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value) {
  // The flag is the only difference from the decrement, which passes false.
  return FormOfFamily(family).Value(block, value, true);
}

Bytes MifareDecrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value) {
  return FormOfFamily(family).Value(block, value, false);
}

MifareKey MakeBinaryCode(std::span<const std::uint8_t> ansiText) {
  // Has to precede the copy, which would otherwise run past the 6-byte key.
  if (ansiText.size() > kMifareKeySize) Refuse(CodedError::AccessCodeTooLong);
  MifareKey key;
  // Filled first so that the text overwrites only its own length: the bytes 31 32 33 34 become 31
  // 32 33 34 FF FF, and an empty text gives six FF.
  key.fill(0xFF);
  std::copy(ansiText.begin(), ansiText.end(), key.begin());
  return key;
}

}  // namespace pcsc1c
