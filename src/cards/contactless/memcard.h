#pragma once
// Keyless contactless memory in fixed-size pages, read and written one page
// at a time or as long ranges laid over a page map.
#include <cstdint>
#include <optional>
#include <span>

#include "cards/contactless/page_geometry.h"
#include "cards/contactless/pcsc20_cl_card.h"

namespace pcsc1c {

class CPCSCCard_PCSC20_CL_MemCard : public CPCSCCard_PCSC20_CL {
 public:
  explicit CPCSCCard_PCSC20_CL_MemCard(PcscEnv env);
  ~CPCSCCard_PCSC20_CL_MemCard() override;

  // Without a map the default one is every page from the first to the last.
  void SetPageGeometry(std::uint8_t firstPage, std::uint8_t lastPage, std::uint8_t pageSize,
                       std::optional<std::span<const std::uint8_t>> defaultMap);
  const PageGeometry& Geometry() const { return geometry_; }

  // Leaves the page's bytes and 90 00 in the response, whatever the reader
  // reads at once.
  virtual void ReadPage(std::uint8_t page);
  // `data` is exactly one page.
  virtual void WritePage(std::uint8_t page, std::span<const std::uint8_t> data);

  // The empty map stands for the default one.
  void CheckPageMap(std::span<const std::uint8_t> map) const;
  // Leaves the range alone in the response.
  void ReadBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                      std::uint32_t length);
  // A write that fails part-way leaves the pages before it written.
  void WriteBinaryLong(std::span<const std::uint8_t> map, std::uint32_t offset,
                       std::span<const std::uint8_t> data);

 private:
  PageGeometry geometry_;
};

}  // namespace pcsc1c
