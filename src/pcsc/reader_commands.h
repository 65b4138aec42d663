#pragma once
// Reader firmware requests the card connection sends itself, as pure byte
// builders: what goes on the wire is decided here and nowhere else.
#include <cstdint>

#include "common/bytes.h"
#include "pcsc/pcsc_api.h"

namespace pcsc1c {

// The reader control function that switches an ACS reader's card type.
inline constexpr DWORD kAcsControlCode = SCARD_CTL_CODE(2060);

// The ACS card-type code that FF A4 00 00 01 t selects for a card type.
std::uint8_t AcsCardTypeCode(std::uint32_t cardType);
// Whether a connect selects the card type at all for this kept value.
bool AcsCardTypeSelects(std::uint32_t cardType);

// FF A4 00 00 01 t: card-type selection on an ACS CCID reader.
Bytes AcsSelectCardTypeApdu(std::uint32_t cardType);
// The input of the control request: the card type, least significant byte first.
Bytes AcsCardTypeControlInput(std::uint32_t cardType);

}  // namespace pcsc1c
