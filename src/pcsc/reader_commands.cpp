/*
 * Builds the bytes that select a card type on an ACS reader, either as an APDU carrying a one-byte
 * code or as the four-byte input of a control request.
 */
#include "pcsc/reader_commands.h"

namespace pcsc1c {

namespace {

struct AcsTypeRange {
  std::uint32_t first, last;
  std::uint8_t code;
};
// The ranges include both ends and join without gaps from 1 to 21.
constexpr AcsTypeRange kAcsTypes[] = {
    {1, 1, 0},   {2, 6, 1},   {7, 12, 2},  {13, 13, 3},
    {14, 14, 4}, {15, 16, 5}, {17, 18, 6}, {19, 21, 7},
};
// Card types the selection leaves to the reader itself.
constexpr std::uint32_t kUnselected[] = {0, 22, 23, 24};

}  // namespace

std::uint8_t AcsCardTypeCode(std::uint32_t cardType) {
  for (const auto& r : kAcsTypes) {
    if (cardType >= r.first && cardType <= r.last) return r.code;
  }
  // Values outside the table, such as 0 or 22, share code 1 with types 2 to 6.
  return 1;
}

bool AcsCardTypeSelects(std::uint32_t cardType) {
  for (const std::uint32_t t : kUnselected) {
    if (cardType == t) return false;
  }
  return true;
}

Bytes AcsSelectCardTypeApdu(std::uint32_t cardType) {
  return {0xFF, 0xA4, 0x00, 0x00, 0x01, AcsCardTypeCode(cardType)};
}

Bytes AcsCardTypeControlInput(std::uint32_t cardType) {
  return {static_cast<std::uint8_t>(cardType), static_cast<std::uint8_t>(cardType >> 8),
          static_cast<std::uint8_t>(cardType >> 16), static_cast<std::uint8_t>(cardType >> 24)};
}

}  // namespace pcsc1c
