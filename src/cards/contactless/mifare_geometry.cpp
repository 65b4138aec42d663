/*
 * Does the block and sector arithmetic of a Mifare Classic card and turns a byte range into
 * transfer steps. The conversions work on the number alone; the card type comes in through
 * GetSectorCount, by which IsDataBlock bounds both the default map and a caller's map. Plan checks
 * the map, picks the default for an empty one and hands it to LayOverUnits with a callback that
 * says where another sector must be opened.
 */
#include "cards/contactless/mifare_geometry.h"

#include <array>

#include "cards/contactless/card_typing.h"
#include "cards/contactless/contactless_errors.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Refuse(CodedError error) { throw CCodedException(error, kMifareSource); }

bool IsClassic(std::uint16_t cardType) {
  return cardType == kCardTypeMifare1K || cardType == kCardTypeMifare4K;
}

TransferPlan Plan(std::uint16_t cardType, std::span<const std::uint8_t> map,
                  std::uint16_t authenticatedSector, std::uint32_t offset, std::uint32_t length,
                  TransferKind kind) {
  CheckBlockMap(cardType, map);
  if (authenticatedSector == kNoSector) Refuse(CodedError::AccessDenied);
  // Declared outside the branch because map becomes a view of it that LayOverUnits still reads.
  Bytes defaultMap;
  if (map.empty()) {
    if (!IsClassic(cardType)) Refuse(CodedError::UnsupportedTokenType);
    defaultMap = DefaultBlockMap(cardType);
    map = defaultMap;
  }
  // Follows which sector is open as the plan goes from block to block. Starting in sector 0, the
  // map 1, 4, 2 asks for sector 1 before block 4 and for sector 0 again before block 2.
  std::uint16_t open = authenticatedSector;
  return LayOverUnits(map, kMifareBlockSize, offset, length, kind, kMifareSource,
                      [&open](std::uint8_t block) -> std::optional<std::uint8_t> {
                        const std::uint8_t sector = SectorFromBlock(block);
                        if (sector == open) return std::nullopt;
                        open = sector;
                        return sector;
                      });
}

}  // namespace

std::uint8_t TBlockFromBlock(std::uint8_t block) {
  return static_cast<std::uint8_t>(block < kMifareFirstLargeBlock ? block | 0x03 : block | 0x0F);
}

std::uint8_t FirstBlockOfSector(std::uint8_t sector) {
  // Without this limit, sector 40 would give 256, which wraps to block 0.
  if (sector > kMifareLastSector) Refuse(CodedError::InvalidParameter);
  // Sector 32 falls through to the last line, where 32 * 4 gives the same 128 as (32 - 24) * 16.
  if (sector > kMifareFirstLargeSector) return static_cast<std::uint8_t>((sector - 24) * 16);
  return static_cast<std::uint8_t>(sector * 4);
}

std::uint8_t SectorFromBlock(std::uint8_t block) {
  // Block 128 gives 8 + 24 = 32 and block 255 gives 39.
  if (block >= kMifareFirstLargeBlock) return static_cast<std::uint8_t>(block / 16 + 24);
  return static_cast<std::uint8_t>(block / 4);
}

std::uint8_t BlocksInSector(std::uint8_t sector) {
  return sector < kMifareFirstLargeSector ? 4 : 16;
}

// Setting the low bits leaves just a trailer unchanged: 7 stays 7, while 5 becomes 7.
bool IsTrailer(std::uint8_t block) { return TBlockFromBlock(block) == block; }

std::uint8_t GetSectorCount(std::uint16_t cardType) {
  if (cardType == kCardTypeMifare1K) return 16;
  if (cardType == kCardTypeMifare4K) return 40;
  return 0;
}

std::uint8_t GetDataBlockCount(std::uint16_t cardType) {
  // 1K: 16 * 3 - 1 = 47. 4K: 32 * 3 + 8 * 15 - 1 = 215. The one taken off is block 0.
  if (cardType == kCardTypeMifare1K) return 47;
  if (cardType == kCardTypeMifare4K) return 215;
  return 0;
}

bool IsDataBlock(std::uint16_t cardType, std::uint8_t block) {
  return block != 0 && SectorFromBlock(block) < GetSectorCount(cardType) && !IsTrailer(block);
}

Bytes DefaultBlockMap(std::uint16_t cardType) {
  Bytes map;
  if (!IsClassic(cardType)) return map;
  // The counter is wider than a byte, since a byte would wrap from 255 to 0 and the loop would not
  // end.
  for (unsigned block = 1; block <= 0xFF; ++block) {
    if (IsDataBlock(cardType, static_cast<std::uint8_t>(block))) {
      map.push_back(static_cast<std::uint8_t>(block));
    }
  }
  return map;
}

void CheckBlockMap(std::uint16_t cardType, std::span<const std::uint8_t> map) {
  // A card type that is not Classic has a count of 0, so a map with entries fails here while the
  // empty map passes.
  if (map.size() > GetDataBlockCount(cardType)) Refuse(CodedError::InvalidParameter);
  std::array<bool, 256> seen{};
  for (const std::uint8_t block : map) {
    if (!IsDataBlock(cardType, block) || seen[block]) Refuse(CodedError::InvalidParameter);
    seen[block] = true;
  }
}

TransferPlan PlanMifareRead(std::uint16_t cardType, std::span<const std::uint8_t> map,
                            std::uint16_t authenticatedSector, std::uint32_t offset,
                            std::uint32_t length) {
  return Plan(cardType, map, authenticatedSector, offset, length, TransferKind::Read);
}

TransferPlan PlanMifareWrite(std::uint16_t cardType, std::span<const std::uint8_t> map,
                             std::uint16_t authenticatedSector, std::uint32_t offset,
                             std::uint32_t length) {
  return Plan(cardType, map, authenticatedSector, offset, length, TransferKind::Write);
}

}  // namespace pcsc1c
