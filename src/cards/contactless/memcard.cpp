/*
 * Reads and writes keyless card memory page by page, and spreads long ranges over pages.
 * SetPageGeometry has to come first: the page size it stores decides how a read is trimmed and
 * which writes are accepted. The long operations plan a range as steps and run them through the
 * virtual ReadPage and WritePage, so an override of those changes long ranges too.
 */
#include "cards/contactless/memcard.h"

#include <algorithm>
#include <cstdint>

namespace pcsc1c {

namespace {
constexpr Bytes::value_type kSuccess[] = {0x90, 0x00};
}  // namespace

CPCSCCard_PCSC20_CL_MemCard::CPCSCCard_PCSC20_CL_MemCard(PcscEnv env)
    : CPCSCCard_PCSC20_CL(env, ContactlessClass::MemCard) {}

CPCSCCard_PCSC20_CL_MemCard::~CPCSCCard_PCSC20_CL_MemCard() = default;

void CPCSCCard_PCSC20_CL_MemCard::SetPageGeometry(
    std::uint8_t firstPage, std::uint8_t lastPage, std::uint8_t pageSize,
    std::optional<std::span<const std::uint8_t>> defaultMap) {
  geometry_ = MakePageGeometry(firstPage, lastPage, pageSize, defaultMap);
}

void CPCSCCard_PCSC20_CL_MemCard::ReadPage(std::uint8_t page) {
  const std::uint8_t le = Form().PageReadLe(geometry_.pageSize);
  ReadBinary(page, le);
  // With 4-byte pages and a 16-byte read, the first 4 bytes are kept and 90 00 is appended,
  // because the cut drops the status word too; the response ends up 6 bytes long.
  if (le == geometry_.pageSize) return;
  // OMNIKEY firmware reads 16 bytes whatever the page size; the host is to
  // see the page alone.
  Bytes trimmed(Response().begin(), Response().begin() + geometry_.pageSize);
  trimmed.insert(trimmed.end(), std::begin(kSuccess), std::end(kSuccess));
  SetResponse(std::move(trimmed));
}

void CPCSCCard_PCSC20_CL_MemCard::WritePage(std::uint8_t page, std::span<const std::uint8_t> data) {
  if (data.size() != geometry_.pageSize) Raise(CodedError::InvalidParameter);
  UpdateBinary(page, data);
}

void CPCSCCard_PCSC20_CL_MemCard::CheckPageMap(std::span<const std::uint8_t> map) const {
  pcsc1c::CheckPageMap(geometry_, map);
}

void CPCSCCard_PCSC20_CL_MemCard::ReadBinaryLong(std::span<const std::uint8_t> map,
                                                 std::uint32_t offset, std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  const TransferPlan plan = PlanPageRead(geometry_, map, offset, length);
  Bytes range;
  range.reserve(length);
  for (const TransferStep& step : plan) {
    // ReadPage replaces the response on each turn, so the wanted parts are gathered apart and
    // become the response only after the last step.
    ReadPage(step.unit);
    const auto from = Response().begin() + step.unitOffset;
    range.insert(range.end(), from, from + step.length);
  }
  SetResponse(std::move(range));
}

void CPCSCCard_PCSC20_CL_MemCard::WriteBinaryLong(std::span<const std::uint8_t> map,
                                                  std::uint32_t offset,
                                                  std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  // Comes before the cast below, which would turn a size of 2^32 + 4 into 4 and plan too short a
  // write.
  if (!FitsUint32(data.size())) Raise(CodedError::InvalidParameter);
  const TransferPlan plan =
      PlanPageWrite(geometry_, map, offset, static_cast<std::uint32_t>(data.size()));
  for (const TransferStep& step : plan) {
    const auto chunk = data.subspan(step.dataIndex, step.length);
    if (step.action == TransferStep::Action::Write) {
      WritePage(step.unit, chunk);
      continue;
    }
    // A partial page keeps its other bytes: with 4-byte pages, a step of length 2 at unit offset 1
    // takes bytes 0 and 3 from the card.
    ReadPage(step.unit);
    Bytes page(Response().begin(), Response().begin() + geometry_.pageSize);
    std::copy(chunk.begin(), chunk.end(), page.begin() + step.unitOffset);
    WritePage(step.unit, page);
  }
}

}  // namespace pcsc1c
