#pragma once
// The contactless readers' own forms of the storage commands where their
// makers differ: where Mifare keys go and how LOAD KEYS and AUTHENTICATE
// name them, the value-block commands, a second attempt at a refused
// authentication, and how many bytes a page read asks for. There is one
// form per kind of reader firmware; a card class picks its reader's form at
// connect.
#include <cstdint>
#include <optional>
#include <span>

#include "cards/contactless/mifare_commands.h"
#include "common/bytes.h"
#include "pcsc/reader_class.h"

namespace pcsc1c {

class StorageReaderForm {
 public:
  virtual ~StorageReaderForm() = default;

  // Key numbers the reader keeps in its own slots (`keyInReader`) or that
  // the object keeps for it.
  virtual std::uint8_t KeySlotCount(bool keyInReader) const = 0;
  // The LOAD KEYS for a checked key reference and key, or nothing when the
  // object is to keep the key.
  virtual std::optional<Bytes> LoadKey(bool keyInReader, std::uint8_t keyType,
                                       std::uint8_t keyNumber,
                                       std::span<const std::uint8_t> key) const = 0;
  // What authenticating from `block` sends; `cachedKey` is read only for a
  // key the object keeps (6 bytes, coded error 0 otherwise).
  virtual MifareAuthentication Authenticate(std::uint8_t block, bool keyInReader,
                                            std::uint8_t keyType, std::uint8_t keyNumber,
                                            std::span<const std::uint8_t> cachedKey) const = 0;
  virtual Bytes Value(std::uint8_t block, std::int32_t value, bool increment) const = 0;
  // Whether a first AUTHENTICATE answered so is sent once more.
  virtual bool RepeatsAuthentication(std::uint16_t) const { return false; }
  // The Le of a single-page READ BINARY.
  virtual std::uint8_t PageReadLe(std::uint8_t pageSize) const { return pageSize; }
};

// The form of the reader's family and model. A reader of no family gets a
// form that refuses every Mifare command with coded error 7.
const StorageReaderForm& StorageReaderFormOf(ReaderClass reader);

}  // namespace pcsc1c
