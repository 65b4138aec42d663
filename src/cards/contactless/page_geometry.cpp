#include "cards/contactless/page_geometry.h"

#include <array>

#include "cards/contactless/contactless_errors.h"
#include "cards/contactless/reader_forms.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Refuse(CodedError error) { throw CCodedException(error, kMemCardSource); }

TransferPlan Plan(const PageGeometry& geometry, std::span<const std::uint8_t> map,
                  std::uint32_t offset, std::uint32_t length, TransferKind kind) {
  CheckPageMap(geometry, map);
  if (map.empty()) map = geometry.defaultMap;
  return LayOverUnits(map, geometry.pageSize, offset, length, kind, kMemCardSource);
}

}  // namespace

PageGeometry MakePageGeometry(std::uint8_t firstPage, std::uint8_t lastPage, std::uint8_t pageSize,
                              std::optional<std::span<const std::uint8_t>> defaultMap) {
  if (lastPage < firstPage || pageSize == 0) Refuse(CodedError::InvalidParameter);
  PageGeometry geometry{firstPage, lastPage, pageSize, {}};
  if (defaultMap) {
    geometry.defaultMap.assign(defaultMap->begin(), defaultMap->end());
  } else {
    // A byte counter could not pass a lastPage of 255, so the loop counts in unsigned.
    for (unsigned page = firstPage; page <= lastPage; ++page) {
      geometry.defaultMap.push_back(static_cast<std::uint8_t>(page));
    }
  }
  return geometry;
}

PageGeometry UltralightGeometry() {
  return MakePageGeometry(kUltralightFirstPage, kUltralightLastPage, kUltralightPageSize,
                          std::nullopt);
}

void CheckPageMap(const PageGeometry& geometry, std::span<const std::uint8_t> map) {
  // Pages 4 to 15 allow 15 - 4 + 1 = 12 entries. This relies on firstPage not exceeding lastPage,
  // which MakePageGeometry ensures.
  if (map.size() > geometry.lastPage - geometry.firstPage + 1u) {
    Refuse(CodedError::InvalidParameter);
  }
  std::array<bool, 256> seen{};
  for (const std::uint8_t page : map) {
    if (page < geometry.firstPage || page > geometry.lastPage || seen[page]) {
      Refuse(CodedError::InvalidParameter);
    }
    seen[page] = true;
  }
}

std::uint8_t PageReadLe(ReaderFamily family, std::uint8_t pageSize) {
  return StorageReaderFormOf({family, ReaderModel::None}).PageReadLe(pageSize);
}

// On an Ultralight with the default map, offset 6 and length 4 cover the last two bytes of page 5
// and the first two of page 6.
TransferPlan PlanPageRead(const PageGeometry& geometry, std::span<const std::uint8_t> map,
                          std::uint32_t offset, std::uint32_t length) {
  return Plan(geometry, map, offset, length, TransferKind::Read);
}

TransferPlan PlanPageWrite(const PageGeometry& geometry, std::span<const std::uint8_t> map,
                           std::uint32_t offset, std::uint32_t length) {
  return Plan(geometry, map, offset, length, TransferKind::Write);
}

}  // namespace pcsc1c
