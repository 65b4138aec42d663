#pragma once
// The reader-specific forms of the Mifare Classic commands. Readers differ
// in where keys live (numbered slots in the reader, or no lasting slots at
// all: the ACR122 takes a key into volatile memory, lost at power-off and
// open to any other process's LOAD KEYS),
// in the key-structure byte of LOAD KEYS and in the value-block commands;
// the form is the reader's (reader_forms.h), given by the reader's family and
// model or as the form a card picked at connect. Errors carry the Mifare
// class's source.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "pcsc/reader_class.h"

namespace pcsc1c {

class StorageReaderForm;

inline constexpr std::size_t kMifareKeySize = 6;
using MifareKey = std::array<std::uint8_t, kMifareKeySize>;

// Keys a reader holds in its own slots (`keyInReader`) or that the object
// keeps for it; coded error 7 for a reader family without Mifare support.
std::uint8_t GetKeySlotCount(ReaderClass reader, bool keyInReader);
std::uint8_t GetKeySlotCount(const StorageReaderForm& form, bool keyInReader);
// The key type must be A or B (coded error 0) and the number below the
// slot count (storage-command error 5).
void CheckKeyReference(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                       std::uint8_t keyNumber);
void CheckKeyReference(const StorageReaderForm& form, bool keyInReader, std::uint8_t keyType,
                       std::uint8_t keyNumber);
// Slot readers number key A and key B of one key number side by side.
std::uint8_t KeySlot(std::uint8_t keyType, std::uint8_t keyNumber);

// The LOAD KEYS that puts `key` where `keyInReader` says, or nothing when
// the key is to be kept in the object's cache (ACS readers, key not in the
// reader). A key of other than 6 bytes is coded error 0.
std::optional<Bytes> MifareLoadKeyApdu(ReaderClass reader, bool keyInReader, std::uint8_t keyType,
                                       std::uint8_t keyNumber, std::span<const std::uint8_t> key);
std::optional<Bytes> MifareLoadKeyApdu(const StorageReaderForm& form, bool keyInReader,
                                       std::uint8_t keyType, std::uint8_t keyNumber,
                                       std::span<const std::uint8_t> key);

// What authenticating a sector sends: for a cached key, first the LOAD KEYS
// of that key into the reader's transient slot.
struct MifareAuthentication {
  std::optional<Bytes> loadKeys;
  Bytes authenticate;
};
// `cachedKey` is read only for a cached key (6 bytes, coded error 0
// otherwise). A sector above 39 is coded error 0.
MifareAuthentication MifareAuthenticateApdus(ReaderClass reader, std::uint8_t sector,
                                             bool keyInReader, std::uint8_t keyType,
                                             std::uint8_t keyNumber,
                                             std::span<const std::uint8_t> cachedKey);
MifareAuthentication MifareAuthenticateApdus(const StorageReaderForm& form, std::uint8_t sector,
                                             bool keyInReader, std::uint8_t keyType,
                                             std::uint8_t keyNumber,
                                             std::span<const std::uint8_t> cachedKey);

// The value-block commands; coded error 7 for a reader family without them.
Bytes MifareIncrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value);
Bytes MifareDecrementApdu(ReaderFamily family, std::uint8_t block, std::int32_t value);

// A short access code as a key: the text's bytes in the thread's ANSI code
// page, padded with FF; more than 6 bytes is coded error 13.
MifareKey MakeBinaryCode(std::span<const std::uint8_t> ansiText);

}  // namespace pcsc1c
