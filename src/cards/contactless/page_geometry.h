#pragma once
// Keyless contactless memory in small fixed-size pages (Mifare Ultralight):
// which pages a page map may name, the map that stands in for an empty one,
// and long reads and writes laid over a map.
#include <cstdint>
#include <optional>
#include <span>

#include "cards/contactless/transfer_plan.h"
#include "common/bytes.h"
#include "pcsc/reader_class.h"

namespace pcsc1c {

struct PageGeometry {
  std::uint8_t firstPage = 0;
  std::uint8_t lastPage = 0;
  std::uint8_t pageSize = 0;
  Bytes defaultMap;
};

// Coded error 0 when the last page lies below the first, or for a page size
// of 0, which no walk could lay bytes over. Without a map the default one is
// every page from the first to the last; a given map is taken as it is.
PageGeometry MakePageGeometry(std::uint8_t firstPage, std::uint8_t lastPage, std::uint8_t pageSize,
                              std::optional<std::span<const std::uint8_t>> defaultMap);

// The Ultralight user area: pages 4 to 15 of 4 bytes, below them the serial
// number, the lock bytes and the one-time-programmable page.
inline constexpr std::uint8_t kUltralightFirstPage = 4;
inline constexpr std::uint8_t kUltralightLastPage = 15;
inline constexpr std::uint8_t kUltralightPageSize = 4;
PageGeometry UltralightGeometry();

// Coded error 0 for a map longer than the page range, an entry outside it,
// or a page named twice; the empty map is valid and means the default one.
void CheckPageMap(const PageGeometry& geometry, std::span<const std::uint8_t> map);

// OMNIKEY readers read 16 bytes whatever the page size and the surplus is
// cut off afterwards, so a page larger than that cannot be read there
// (coded error 2). The Le of a single-page READ BINARY for a reader family.
std::uint8_t PageReadLe(ReaderFamily family, std::uint8_t pageSize);

// Errors in the card class's order: the map (coded 0), then a range past the
// map's end (coded 0).
TransferPlan PlanPageRead(const PageGeometry& geometry, std::span<const std::uint8_t> map,
                          std::uint32_t offset, std::uint32_t length);
// Whole pages are written outright, a partial page is read, merged and
// written back.
TransferPlan PlanPageWrite(const PageGeometry& geometry, std::span<const std::uint8_t> map,
                           std::uint32_t offset, std::uint32_t length);

}  // namespace pcsc1c
