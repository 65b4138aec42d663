#pragma once
// Mifare Classic memory: 16-byte blocks in sectors, the last block of each
// sector its trailer, block 0 the manufacturer's. A 1K card has 16 sectors
// of 4 blocks; a 4K card 32 such sectors, then 8 of 16 blocks from block
// 128 on. Sector, block and card-type arguments are the card's own widths.
#include <cstdint>
#include <span>

#include "cards/contactless/transfer_plan.h"
#include "common/bytes.h"

namespace pcsc1c {

inline constexpr std::uint8_t kMifareBlockSize = 16;
inline constexpr std::uint8_t kMifareFirstLargeSector = 32;
inline constexpr std::uint8_t kMifareFirstLargeBlock = 128;
inline constexpr std::uint8_t kMifareLastSector = 39;
// The authentication state before any authentication since connect.
inline constexpr std::uint16_t kNoSector = 0xFFFF;

std::uint8_t TBlockFromBlock(std::uint8_t block);
// Coded error 0 above the last 4K sector.
std::uint8_t FirstBlockOfSector(std::uint8_t sector);
std::uint8_t SectorFromBlock(std::uint8_t block);
std::uint8_t BlocksInSector(std::uint8_t sector);
bool IsTrailer(std::uint8_t block);
// 16 or 40 sectors; 0 for a card type that is not Mifare Classic.
std::uint8_t GetSectorCount(std::uint16_t cardType);
// Blocks a block map may name: neither block 0 nor trailers.
std::uint8_t GetDataBlockCount(std::uint16_t cardType);
bool IsDataBlock(std::uint16_t cardType, std::uint8_t block);

// Every data block in ascending order; empty for an unknown card type.
Bytes DefaultBlockMap(std::uint16_t cardType);
// Coded error 0 for a map longer than the card's data blocks, an entry that
// is not a data block of this card, or a block named twice. The empty map is
// valid: it stands for the default one.
void CheckBlockMap(std::uint16_t cardType, std::span<const std::uint8_t> map);

// The steps of a long read or write of `length` bytes at `offset` of the
// range `map` lays out (the default map when empty), starting with sector
// `authenticatedSector` open. A block outside the open sector is preceded
// by the authentication of its own sector, so a range crossing sectors
// authenticates each sector once as it enters it. Errors in the order the
// card class meets them: the map (coded 0), no sector open yet (coded 14),
// an empty map on a card with no default (coded 18), a range past the map's
// end (coded 0).
TransferPlan PlanMifareRead(std::uint16_t cardType, std::span<const std::uint8_t> map,
                            std::uint16_t authenticatedSector, std::uint32_t offset,
                            std::uint32_t length);
// As the read; whole blocks are written outright, a partial block is read,
// merged and written back.
TransferPlan PlanMifareWrite(std::uint16_t cardType, std::span<const std::uint8_t> map,
                             std::uint16_t authenticatedSector, std::uint32_t offset,
                             std::uint32_t length);

}  // namespace pcsc1c
