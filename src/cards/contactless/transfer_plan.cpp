/*
 * Splits a byte range into ordered per-unit steps, refusing a range that does not fit before any
 * step is made.
 */
#include "cards/contactless/transfer_plan.h"

#include <algorithm>

#include "errors/exceptions.h"

namespace pcsc1c {

TransferPlan LayOverUnits(
    std::span<const std::uint8_t> map, std::uint8_t unitSize, std::uint32_t offset,
    std::uint32_t length, TransferKind kind, const char16_t* source,
    const std::function<std::optional<std::uint8_t>(std::uint8_t unit)>& authenticateBefore) {
  // In 32 bits, offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass. A unit size of 0 leaves
  // no room, so the division below is never reached with it.
  const std::uint64_t room = std::uint64_t{unitSize} * map.size();
  if (std::uint64_t{offset} + length > room) {
    throw CCodedException(CodedError::InvalidParameter, source);
  }
  TransferPlan plan;
  std::uint32_t p = offset;
  std::uint32_t left = length;
  while (left > 0) {
    // With 4-byte units, offset 6 and length 9 cover map entries 1, 2 and 3 with 2, 4 and 3 bytes;
    // in a write only the middle one is written outright.
    const std::uint8_t unit = map[p / unitSize];
    const auto o = static_cast<std::uint8_t>(p % unitSize);
    const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(unitSize - o, left));
    if (authenticateBefore) {
      if (const auto sector = authenticateBefore(unit)) {
        plan.push_back({TransferStep::Action::Authenticate, *sector, 0, 0, 0});
      }
    }
    TransferStep::Action action = TransferStep::Action::Read;
    if (kind == TransferKind::Write) {
      action = n == unitSize ? TransferStep::Action::Write : TransferStep::Action::ReadMergeWrite;
    }
    plan.push_back({action, unit, o, n, p - offset});
    p += n;
    left -= n;
  }
  return plan;
}

}  // namespace pcsc1c
