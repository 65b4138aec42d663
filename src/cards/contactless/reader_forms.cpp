#include "cards/contactless/reader_forms.h"

#include "cards/contactless/contactless_errors.h"
#include "cards/contactless/pcsc20_commands.h"

namespace pcsc1c {

namespace {

// Key structure bytes of LOAD KEYS: a plain key into a lasting slot, or
// into the reader's volatile memory for the next authentication only.
constexpr std::uint8_t kNonVolatileKey = 0x20;
constexpr std::uint8_t kVolatileKey = 0x00;
// The volatile slot an ACS reader authenticates a cached key from.
constexpr std::uint8_t kAcr122TransientSlot = 0x00;
constexpr std::uint8_t kAcsTransientSlot = 0x20;
// OMNIKEY firmware reads 16 bytes whatever the page size.
constexpr std::uint8_t kOmnikeyReadLe = 16;

constexpr std::uint8_t kAllSlots = 16;

[[noreturn]] void Refuse(CodedError error) { throw CCodedException(error, kMifareSource); }

void CheckKeySize(std::span<const std::uint8_t> key) {
  if (key.size() != kMifareKeySize) Refuse(CodedError::InvalidParameter);
}

std::array<std::uint8_t, 4> LittleEndian(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// ACS readers keep cached keys for the reader and load them into a
// transient slot before each authentication; the ACR122 has no lasting
// slots at all. One instruction for both value operations, the operation in
// the data, and the value most significant byte first.
class AcsForm final : public StorageReaderForm {
 public:
  AcsForm(std::uint8_t slotsInReader, std::uint8_t transientSlot)
      : slotsInReader_(slotsInReader), transientSlot_(transientSlot) {}

  std::uint8_t KeySlotCount(bool keyInReader) const override {
    return keyInReader ? slotsInReader_ : kAllSlots;
  }
  std::optional<Bytes> LoadKey(bool keyInReader, std::uint8_t keyType, std::uint8_t keyNumber,
                               std::span<const std::uint8_t> key) const override {
    if (!keyInReader) return std::nullopt;
    return LoadKeysApdu(kNonVolatileKey, KeySlot(keyType, keyNumber), key);
  }
  MifareAuthentication Authenticate(std::uint8_t block, bool keyInReader, std::uint8_t keyType,
                                    std::uint8_t keyNumber,
                                    std::span<const std::uint8_t> cachedKey) const override {
    if (keyInReader) {
      return {std::nullopt, AuthenticateApdu(block, keyType, KeySlot(keyType, keyNumber))};
    }
    CheckKeySize(cachedKey);
    return {LoadKeysApdu(kVolatileKey, transientSlot_, cachedKey),
            AuthenticateApdu(block, keyType, transientSlot_)};
  }
  Bytes Value(std::uint8_t block, std::int32_t value, bool increment) const override {
    const auto w = LittleEndian(value);
    return {0xFF, 0xD7, 0x00, block, 0x05, static_cast<std::uint8_t>(increment ? 0x01 : 0x02),
            w[3], w[2], w[1], w[0]};
  }

 private:
  std::uint8_t slotsInReader_;
  std::uint8_t transientSlot_;
};

// OMNIKEY: lasting slots only, one instruction per value operation, and
// 16-byte page reads.
class OmnikeyForm final : public StorageReaderForm {
 public:
  std::uint8_t KeySlotCount(bool keyInReader) const override { return keyInReader ? kAllSlots : 0; }
  std::optional<Bytes> LoadKey(bool, std::uint8_t keyType, std::uint8_t keyNumber,
                               std::span<const std::uint8_t> key) const override {
    return LoadKeysApdu(kNonVolatileKey, KeySlot(keyType, keyNumber), key);
  }
  MifareAuthentication Authenticate(std::uint8_t block, bool, std::uint8_t keyType,
                                    std::uint8_t keyNumber,
                                    std::span<const std::uint8_t>) const override {
    return {std::nullopt, AuthenticateApdu(block, keyType, KeySlot(keyType, keyNumber))};
  }
  Bytes Value(std::uint8_t block, std::int32_t value, bool increment) const override {
    const auto w = LittleEndian(value);
    return {0xFF, static_cast<std::uint8_t>(increment ? 0xD4 : 0xD8),
            0x00, block,
            0x04, w[0],
            w[1], w[2],
            w[3]};
  }
  std::uint8_t PageReadLe(std::uint8_t pageSize) const override {
    if (pageSize > kOmnikeyReadLe) {
      throw CCodedException(CodedError::InternalState, kMemCardSource);
    }
    return kOmnikeyReadLe;
  }
};

// SCM: a single slot addressed by the key type itself, the reader's own
// value command with the operation byte (C1 increment, C0 decrement) and the
// block again, and one more try at an authentication refused on a card the
// reader has only just selected.
class ScmForm final : public StorageReaderForm {
 public:
  std::uint8_t KeySlotCount(bool keyInReader) const override { return keyInReader ? 1 : 0; }
  std::optional<Bytes> LoadKey(bool, std::uint8_t keyType, std::uint8_t,
                               std::span<const std::uint8_t> key) const override {
    return LoadKeysApdu(kVolatileKey, keyType, key);
  }
  MifareAuthentication Authenticate(std::uint8_t block, bool, std::uint8_t keyType, std::uint8_t,
                                    std::span<const std::uint8_t>) const override {
    return {std::nullopt, AuthenticateApdu(block, keyType, 0)};
  }
  Bytes Value(std::uint8_t block, std::int32_t value, bool increment) const override {
    const auto w = LittleEndian(value);
    return {0xFF,  0xF0, 0x00, block, 0x06, static_cast<std::uint8_t>(increment ? 0xC1 : 0xC0),
            block, w[0], w[1], w[2],  w[3]};
  }
  bool RepeatsAuthentication(std::uint16_t firstSw) const override {
    return firstSw == 0x6982 || firstSw == 0x6983;
  }
};

class NoForm final : public StorageReaderForm {
 public:
  std::uint8_t KeySlotCount(bool) const override { Refuse(CodedError::ReaderTypeNotSupported); }
  std::optional<Bytes> LoadKey(bool, std::uint8_t, std::uint8_t,
                               std::span<const std::uint8_t>) const override {
    Refuse(CodedError::ReaderTypeNotSupported);
  }
  MifareAuthentication Authenticate(std::uint8_t, bool, std::uint8_t, std::uint8_t,
                                    std::span<const std::uint8_t>) const override {
    Refuse(CodedError::ReaderTypeNotSupported);
  }
  Bytes Value(std::uint8_t, std::int32_t, bool) const override {
    Refuse(CodedError::ReaderTypeNotSupported);
  }
};

const AcsForm kAcr122{0, kAcr122TransientSlot};
const AcsForm kAcs{kAllSlots, kAcsTransientSlot};
const OmnikeyForm kOmnikey;
const ScmForm kScm;
const NoForm kNone;

}  // namespace

const StorageReaderForm& StorageReaderFormOf(ReaderClass reader) {
  switch (reader.family) {
    case ReaderFamily::ACS: return reader.model == ReaderModel::AcsAcr122 ? kAcr122 : kAcs;
    case ReaderFamily::OMNIKEY: return kOmnikey;
    case ReaderFamily::SCM: return kScm;
    case ReaderFamily::Other: break;
  }
  return kNone;
}

}  // namespace pcsc1c
