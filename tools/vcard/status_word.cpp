/*
 * Gives StatusWordError its message, the status word in four hex digits: 0x6A82 becomes "SW 6A82".
 */
#include "vcard/status_word.h"

#include <cstdio>

namespace pcsc1c::vcard {
namespace {

std::string Describe(std::uint16_t sw) {
  char text[16];
  std::snprintf(text, sizeof text, "SW %04X", sw);
  return text;
}

}  // namespace

StatusWordError::StatusWordError(std::uint16_t sw) : std::runtime_error(Describe(sw)), sw_(sw) {}

}  // namespace pcsc1c::vcard
