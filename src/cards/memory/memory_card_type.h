#pragma once
// What kind of memory card is in the reader, as far as the reader lets us
// tell, and the card-type numbers each card family hands to the readers.
#include <cstdint>
#include <span>

#include "pcsc/reader_class.h"

namespace pcsc1c {

enum class MemoryCardType : std::uint8_t {
  NotRecognised = 0,
  SLE4428 = 1,
  SLE4442 = 2,
  I2C = 3,
};

// The SCM MCard library's own card-type codes, preset before a connect and
// reported back by it afterwards.
inline constexpr std::uint8_t kScmCardTypeSle4428 = 3;
inline constexpr std::uint8_t kScmCardTypeSle4442 = 6;

// The card types each family switches an ACS reader to.
inline constexpr std::uint32_t kAcsCardTypeSle4442 = 18;
inline constexpr std::uint32_t kAcsCardTypeSle4428 = 16;

// OMNIKEY readers give memory cards fixed 6-byte ATRs; anything else,
// longer ATRs that begin the same way included, is not recognised.
MemoryCardType MemoryCardTypeFromAtr(std::span<const std::uint8_t> atr);
MemoryCardType MemoryCardTypeFromScmType(std::uint8_t scmType);
// By the reader family: the ATR for OMNIKEY, the SCM type for SCM, and
// never anything for ACS or other readers, whose ATRs do not tell.
MemoryCardType DetectMemoryCardType(ReaderFamily family, std::span<const std::uint8_t> atr,
                                    std::uint8_t scmType);

// MCardConnect's connect mode: 1 lets the library find the card type
// itself, 0 makes it take the one given.
std::uint32_t ScmConnectMode(std::uint8_t scmType);

}  // namespace pcsc1c
