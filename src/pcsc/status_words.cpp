#include "pcsc/status_words.h"

#include "errors/exceptions.h"

namespace pcsc1c {

const StatusWordRow* MatchStatusWord(std::span<const StatusWordRow> rows, std::uint16_t sw) {
  for (const StatusWordRow& row : rows) {
    if ((sw & row.mask) == (row.value & row.mask)) return &row;
  }
  return nullptr;
}

void CheckStatusWord(const StatusWordMap& map, std::uint16_t sw) {
  const StatusWordRow* row = MatchStatusWord(map.rows, sw);
  if (row == nullptr || !row->error) return;
  map.raise(*row->error, sw);
  // A raise function that returns would turn a failure into success.
  throw CCodedException(CodedError::UnexpectedResponse, u"PCSCCard");
}

}  // namespace pcsc1c
