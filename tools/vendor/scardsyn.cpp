// The OMNIKEY synchronous-card library's calls over the CCID firmware's
// memory-card commands, on the card handle of an ordinary PC/SC connection.
// The library keeps, per handle, what the card remembers while powered.
#include "vendor/scardsyn.h"

#include <map>
#include <mutex>
#include <span>

#include "vendor/sle_card.h"

namespace {

using pcsc1c::vendor::Outcome;
using pcsc1c::vendor::Result;
using pcsc1c::vendor::SleCard;
using pcsc1c::vendor::SleChip;

// One row pairs an outcome of the chip layer with the code this library reports for it.
struct OutcomeCode {
  Outcome outcome;
  SCARDSYN_RESULT code;
};

// Refusals without a code of the library's own are PC/SC's bad parameter.
constexpr SCARDSYN_RESULT kBadParameter = static_cast<SCARDSYN_RESULT>(SCARD_E_INVALID_PARAMETER);

// Several outcomes share a code: a missing PIN and a protected area both read as insufficient
// privileges, and a bad range and a bad length both as a bad parameter. Callers cannot tell the
// members of such a pair apart.
constexpr OutcomeCode kOutcomeCodes[] = {
    {Outcome::kDone, 0},
    {Outcome::kWrongPin, SCARDSYN_E_WRONG_PIN},
    {Outcome::kPinBlocked, SCARDSYN_E_PIN_BLOCKED},
    {Outcome::kPinRequired, SCARDSYN_E_INSUFFICIENT_PRIVILEGES},
    {Outcome::kProtected, SCARDSYN_E_INSUFFICIENT_PRIVILEGES},
    {Outcome::kOutOfRange, kBadParameter},
    {Outcome::kBadLength, kBadParameter},
    {Outcome::kWrongCardType, SCARDSYN_E_UNSUPPORTED},
    {Outcome::kUnknownCard, SCARDSYN_E_UNSUPPORTED},
    {Outcome::kProtocolError, SCARDSYN_E_COMMUNICATION},
};

// A PC/SC failure carries its own code in the Result and skips the table. An outcome without a row
// is reported as a communication error, the same code as kProtocolError, so a new Outcome needs a
// row to be distinguishable.
SCARDSYN_RESULT Code(const Result& result) {
  if (result.outcome == Outcome::kPcscFailure) return static_cast<SCARDSYN_RESULT>(result.pcsc);
  for (const auto& row : kOutcomeCodes) {
    if (row.outcome == result.outcome) return row.code;
  }
  return SCARDSYN_E_COMMUNICATION;
}

// Handles the library has seen. The library is never told of a disconnect,
// so the oldest are forgotten once there are many.
constexpr std::size_t kCardsKept = 64;

// The lock guards the map and the SleCard objects in it; OnCard holds it for the whole exchange,
// so calls from several threads run one after another.
struct Library {
  std::mutex lock;
  std::map<SCARDHANDLE, SleCard> cards;
};

// Built on the first call and shared by both card families, so a handle has one entry whichever
// family used it last.
Library& TheLibrary() {
  static Library library;
  return library;
}

// Runs `call` on the card of `handle` spoken to as `chip`; a handle seen
// with the other protocol before starts afresh.
template <typename Call>
SCARDSYN_RESULT OnCard(SCARDHANDLE handle, SleChip chip, Call call) {
  Library& library = TheLibrary();
  // Not recursive: a callable passed to OnCard must not call OnCard again, or the thread would
  // block on itself.
  std::lock_guard guard(library.lock);
  auto found = library.cards.find(handle);
  // Using a handle through the 2WBP calls and then the 3WBP calls discards what was remembered for
  // it, and switching back discards it again.
  if (found != library.cards.end() && found->second.chip() != chip) {
    library.cards.erase(found);
    // The erase invalidated the iterator; setting it to end() sends the handle into the creation
    // branch below.
    found = library.cards.end();
  }
  if (found == library.cards.end()) {
    // Making room before the insertion keeps the map at 64 entries or fewer. The map is ordered by
    // handle value, so begin() is the lowest handle. A handle dropped here gets a new SleCard the
    // next time it is used.
    if (library.cards.size() >= kCardsKept) library.cards.erase(library.cards.begin());
    // No connect or registration call comes first: the first use of a handle creates its entry,
    // and the handle itself is not checked here.
    found = library.cards.emplace(handle, SleCard(handle, chip)).first;
  }
  return Code(call(found->second));
}

// Shared by both families, which differ only in the chip they pass. A null buffer is accepted with
// length 0, so an empty read still reaches SleCard and gets its verdict from there.
SCARDSYN_RESULT ReadData(SleChip chip, SCARDHANDLE card, std::uint32_t length, std::uint8_t* buffer,
                         std::uint32_t address) {
  if (buffer == nullptr && length != 0) return kBadParameter;
  return OnCard(card, chip,
                [&](SleCard& sle) { return sle.Read(address, std::span(buffer, length)); });
}

// Follows the same rule as ReadData: null data is refused only when the length is not 0.
SCARDSYN_RESULT WriteData(SleChip chip, SCARDHANDLE card, std::uint32_t length,
                          const std::uint8_t* data, std::uint32_t address) {
  if (data == nullptr && length != 0) return kBadParameter;
  return OnCard(card, chip,
                [&](SleCard& sle) { return sle.Write(address, std::span(data, length)); });
}

SCARDSYN_RESULT CompareAndProtect(SleChip chip, SCARDHANDLE card, std::uint8_t value,
                                  std::uint32_t address) {
  return OnCard(card, chip, [&](SleCard& sle) {
    // SleCard compares a run of bytes, while this interface offers one value, so the value is
    // wrapped in an array of one.
    const std::uint8_t values[] = {value};
    return sle.CompareAndProtect(address, values);
  });
}

// A null PIN is refused whatever the length says, unlike the data calls. The length itself is left
// to SleCard, whose kBadLength becomes the bad parameter code.
SCARDSYN_RESULT PresentPin(SleChip chip, SCARDHANDLE card, std::uint32_t pinLength,
                           const std::uint8_t* pin) {
  if (pin == nullptr) return kBadParameter;
  return OnCard(card, chip,
                [&](SleCard& sle) { return sle.PresentPin(std::span(pin, pinLength)); });
}

// Both PINs are needed in the same call; if either pointer is null, nothing is sent and no entry
// is created for the handle.
SCARDSYN_RESULT ChangePin(SleChip chip, SCARDHANDLE card, std::uint32_t oldPinLength,
                          const std::uint8_t* oldPin, std::uint32_t newPinLength,
                          const std::uint8_t* newPin) {
  if (oldPin == nullptr || newPin == nullptr) return kBadParameter;
  return OnCard(card, chip, [&](SleCard& sle) {
    return sle.ChangePin(std::span(oldPin, oldPinLength), std::span(newPin, newPinLength));
  });
}

// The answer goes out through the pointer as 1 or 0, and the return value only tells whether the
// question could be put. It rests on the SleCard kept for the handle, so an entry replaced in
// OnCard loses what it knew.
SCARDSYN_RESULT IsPinPresented(SleChip chip, SCARDHANDLE card, std::int32_t* presented) {
  if (presented == nullptr) return kBadParameter;
  return OnCard(card, chip, [&](SleCard& sle) {
    *presented = sle.PinPresented() ? 1 : 0;
    return Result{};
  });
}

}  // namespace

extern "C" {

// The 2WBP functions fix the chip to SLE4442 and the 3WBP functions to SLE4428. The caller's
// choice of function is the only source of the chip type, as the ATR is not consulted in OnCard.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPReadData(SCARDHANDLE card,
                                                               std::uint32_t length,
                                                               std::uint8_t* buffer,
                                                               std::uint32_t address) {
  return ReadData(SleChip::kSle4442, card, length, buffer, address);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPReadProtectionMemory(SCARDHANDLE card,
                                                                           std::uint32_t length,
                                                                           std::uint8_t* buffer) {
  // The mask takes exactly four bytes, so a shorter buffer is refused before the card is used; in
  // a longer one the bytes after the fourth stay untouched.
  if (buffer == nullptr || length < 4)
    return static_cast<SCARDSYN_RESULT>(SCARD_E_INSUFFICIENT_BUFFER);
  return OnCard(card, SleChip::kSle4442, [&](SleCard& sle) {
    std::uint32_t mask = 0;
    const Result read = sle.ProtectionMask(mask);
    // The loop condition includes the read's success, so a failed read leaves the caller's buffer
    // unchanged.
    for (std::size_t i = 0; read.ok() && i < 4; ++i) {
      // Lowest byte first: a mask of 0x12345678 is stored as 78 56 34 12, so bit 0 of the first
      // byte is bit 0 of the mask.
      buffer[i] = static_cast<std::uint8_t>(mask >> (8 * i));
    }
    return read;
  });
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPWriteData(SCARDHANDLE card,
                                                                std::uint32_t length,
                                                                const std::uint8_t* data,
                                                                std::uint32_t address) {
  return WriteData(SleChip::kSle4442, card, length, data, address);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPCompareAndProtect(SCARDHANDLE card,
                                                                        std::uint8_t value,
                                                                        std::uint32_t address) {
  return CompareAndProtect(SleChip::kSle4442, card, value, address);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPPresentPIN(SCARDHANDLE card,
                                                                 std::uint32_t pinLength,
                                                                 const std::uint8_t* pin) {
  return PresentPin(SleChip::kSle4442, card, pinLength, pin);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPChangePIN(SCARDHANDLE card,
                                                                std::uint32_t oldPinLength,
                                                                const std::uint8_t* oldPin,
                                                                std::uint32_t newPinLength,
                                                                const std::uint8_t* newPin) {
  return ChangePin(SleChip::kSle4442, card, oldPinLength, oldPin, newPinLength, newPin);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard2WBPIsPinPresented(SCARDHANDLE card,
                                                                     std::int32_t* presented) {
  return IsPinPresented(SleChip::kSle4442, card, presented);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPReadData(SCARDHANDLE card,
                                                               std::uint32_t length,
                                                               std::uint8_t* buffer,
                                                               std::uint32_t address) {
  return ReadData(SleChip::kSle4428, card, length, buffer, address);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPVerifyProtectBit(SCARDHANDLE card,
                                                                       std::uint32_t address,
                                                                       std::int32_t* isProtected) {
  if (isProtected == nullptr) return kBadParameter;
  return OnCard(card, SleChip::kSle4428, [&](SleCard& sle) {
    // Asks for the status of a single card byte; the array of one sets the length of the request.
    std::uint8_t status[1] = {0};
    const Result read = sle.ProtectionStatus(address, status);
    // Written only on success, so after an error the caller's variable still holds its old value.
    if (read.ok()) *isProtected = status[0];
    return read;
  });
}

// The range form of SCard3WBPVerifyProtectBit: it fills one status byte per card byte directly
// into the caller's buffer, so length is both the number of card bytes and the buffer size needed.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPVerifyProtectBitEx(SCARDHANDLE card,
                                                                         std::uint32_t length,
                                                                         std::uint8_t* buffer,
                                                                         std::uint32_t address) {
  if (buffer == nullptr && length != 0) return kBadParameter;
  return OnCard(card, SleChip::kSle4428, [&](SleCard& sle) {
    return sle.ProtectionStatus(address, std::span(buffer, length));
  });
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPWriteData(SCARDHANDLE card,
                                                                std::uint32_t length,
                                                                const std::uint8_t* data,
                                                                std::uint32_t address,
                                                                std::uint32_t protect) {
  if (data == nullptr && length != 0) return kBadParameter;
  // Write and protect share one callable and so one hold of the lock; no other call of this
  // library can change the bytes between the two steps.
  return OnCard(card, SleChip::kSle4428, [&](SleCard& sle) {
    const std::span<const std::uint8_t> bytes(data, length);
    const Result written = sle.Write(address, bytes);
    // Protection is attempted only after a successful write, and any nonzero protect value asks
    // for it.
    if (!written.ok() || protect == 0) return written;
    // Compares against the same bytes that were just written. If this step fails, its code is
    // returned although the write has already succeeded, so an error does not mean the data is
    // unchanged.
    return sle.CompareAndProtect(address, bytes);
  });
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPCompareAndProtect(SCARDHANDLE card,
                                                                        std::uint8_t value,
                                                                        std::uint32_t address) {
  return CompareAndProtect(SleChip::kSle4428, card, value, address);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPPresentPIN(SCARDHANDLE card,
                                                                 std::uint32_t pinLength,
                                                                 const std::uint8_t* pin) {
  return PresentPin(SleChip::kSle4428, card, pinLength, pin);
}

SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPChangePIN(SCARDHANDLE card,
                                                                std::uint32_t oldPinLength,
                                                                const std::uint8_t* oldPin,
                                                                std::uint32_t newPinLength,
                                                                const std::uint8_t* newPin) {
  return ChangePin(SleChip::kSle4428, card, oldPinLength, oldPin, newPinLength, newPin);
}

// Reports on the entry kept for SLE4428; asking after a 2WBP call on the same handle starts a new
// entry first.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCard3WBPIsPinPresented(SCARDHANDLE card,
                                                                     std::int32_t* presented) {
  return IsPinPresented(SleChip::kSle4428, card, presented);
}

// No I2C card is served here.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CInit(SCARDHANDLE, std::uint32_t) {
  // The handle is not looked up, so these calls neither create an entry nor disturb one that
  // exists.
  return SCARDSYN_E_UNSUPPORTED;
}

// Returns without touching the buffer, whatever the arguments are.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CReadData(SCARDHANDLE, std::uint32_t,
                                                              std::uint8_t*, std::uint32_t) {
  return SCARDSYN_E_UNSUPPORTED;
}

#if !defined(PCSC1C_STANDIN_WITHOUT_I2C_WRITE)
// Exported only when the macro above is undefined; in the other build a program that looks the
// name up at run time does not find it.
SCARDSYN_EXPORT SCARDSYN_RESULT SCARDSYN_API SCardI2CWriteData(SCARDHANDLE, std::uint32_t,
                                                               const std::uint8_t*, std::uint32_t) {
  return SCARDSYN_E_UNSUPPORTED;
}
#endif

}  // extern "C"
