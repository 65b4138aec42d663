#pragma once
// Mifare Classic 1K and 4K on the contactless readers: keys in the reader's
// slots or in the object's own cache, the sector opened by the last
// authentication, single blocks, long ranges over block maps, sector
// trailers and value blocks.
#include <array>
#include <cstdint>
#include <span>

#include "cards/contactless/mifare_access.h"
#include "cards/contactless/mifare_commands.h"
#include "cards/contactless/mifare_geometry.h"
#include "cards/contactless/pcsc20_cl_card.h"

namespace pcsc1c {

class CPCSCCard_Mifare : public CPCSCCard_PCSC20_CL {
 public:
  explicit CPCSCCard_Mifare(PcscEnv env);
  // Cached keys do not outlive the object.
  ~CPCSCCard_Mifare() override;

  // Only the supported readers, refused before the reader is touched, and
  // only a 1K or 4K card (or an override saying so). Forgets the
  // authentication.
  void Connect() override;
  // Cached keys do not outlive the connection they were loaded on.
  void Disconnect() override;

  std::uint8_t GetKeySlotCount(bool keyInReader) const;
  std::uint8_t GetSectorCount() const { return pcsc1c::GetSectorCount(GetCardType()); }
  std::uint8_t GetDataBlockCount() const { return pcsc1c::GetDataBlockCount(GetCardType()); }

  void LoadKey(bool keyInReader, std::uint8_t keyType, std::uint8_t keyNumber,
               std::span<const std::uint8_t> key);
  void Authenticate(std::uint8_t sector, bool keyInReader, std::uint8_t keyType,
                    std::uint8_t keyNumber);
  // Blocks of the authenticated sector only; leaves 16 bytes and the status
  // word in the response.
  void ReadBinary(std::uint8_t block);
  // Refuses trailers: a trailer is written only through WriteTBlock.
  void UpdateBinary(std::uint8_t block, std::span<const std::uint8_t> data);

  void CheckBlockMap(std::span<const std::uint8_t> map) const;
  // Long ranges start in the authenticated sector; every other sector is
  // opened with the key of the last authentication as the range enters it,
  // a cached key loaded into the reader once for the whole range.
  void ReadBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                      std::uint32_t length);
  void WriteBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                       std::span<const std::uint8_t> data);

  TrailerFields ReadTBlock(std::uint8_t sector);
  void WriteTBlock(std::uint8_t sector, std::span<const std::uint8_t> keyA,
                   std::span<const std::uint8_t> keyB, const AccessConditions& conditions,
                   std::uint8_t generalPurpose);

  std::int32_t ReadVBlock(std::uint8_t block);
  void WriteVBlock(std::uint8_t block, std::int32_t value, std::uint8_t address);
  void Increment(std::uint8_t block, std::int32_t value);
  void Decrement(std::uint8_t block, std::int32_t value);

  // A short access code as a key; the text arrives in the thread's ANSI
  // code page, converted by the caller.
  static MifareKey MakeBinaryCode(std::span<const std::uint8_t> ansiText) {
    return pcsc1c::MakeBinaryCode(ansiText);
  }

  std::uint8_t AuthenticatedKeyType() const { return keyType_; }
  std::uint8_t AuthenticatedKeyNumber() const { return keyNumber_; }
  std::uint16_t AuthenticatedSector() const { return sector_; }
  bool AuthenticatedKeyInReader() const { return keyInReader_; }

 private:
  static constexpr std::size_t kCacheEntries = 16;
  // Key A then key B per key number.
  using CacheEntry = std::array<std::uint8_t, 2 * kMifareKeySize>;

  void ResetAuthentication();
  // A cached key goes into the reader's volatile slot unless `keyLoaded`
  // says it is there already: within one transaction it stays there for
  // every sector the operation opens with it.
  void AuthenticateSector(std::uint8_t sector, bool keyInReader, std::uint8_t keyType,
                          std::uint8_t keyNumber, bool& keyLoaded);
  void WipeKeys() noexcept;
  std::span<const std::uint8_t> CachedKey(std::uint8_t keyType, std::uint8_t keyNumber) const;
  void CheckSector(std::uint8_t block) const;
  void WriteBlock(std::uint8_t block, std::span<const std::uint8_t> data);

  std::array<CacheEntry, kCacheEntries> keys_{};
  std::uint8_t keyType_ = 0xFF;
  std::uint8_t keyNumber_ = 0xFF;
  std::uint16_t sector_ = kNoSector;
  bool keyInReader_ = false;
};

}  // namespace pcsc1c
