// The SCM MCard library's calls over the CCID firmware's memory-card
// commands. A context names one reader of a PC/SC context; a card handle
// is the PC/SC handle MCardConnect opened on it.
#include "vendor/mcscm.h"

#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "vendor/pcsc_calls.h"
#include "vendor/sle_card.h"

namespace {

using pcsc1c::vendor::ChipFromAtr;
using pcsc1c::vendor::Outcome;
using pcsc1c::vendor::Pcsc;
using pcsc1c::vendor::Result;
using pcsc1c::vendor::SleCard;
using pcsc1c::vendor::SleChip;

// One row pairs an outcome of the chip layer with the result code a caller of this library gets
// for it.
struct OutcomeCode {
  Outcome outcome;
  MCARD_RESULT code;
};

// A wrong card type and an unknown card share MCARD_E_UNKNOWN_CARD, so callers cannot tell them
// apart. kPcscFailure has no row because its code comes from the Result itself.
constexpr OutcomeCode kOutcomeCodes[] = {
    {Outcome::kDone, MCARD_S_SUCCESS},
    {Outcome::kWrongPin, MCARD_W_WRONG_PIN},
    {Outcome::kPinBlocked, MCARD_W_PIN_BLOCKED},
    {Outcome::kPinRequired, MCARD_E_CHAL_RESP_NEEDED},
    {Outcome::kProtected, MCARD_E_PROTECTED_AREA},
    {Outcome::kOutOfRange, MCARD_E_INVALID_MEMORY_RANGE},
    {Outcome::kBadLength, MCARD_E_INVALID_PARAMETER},
    {Outcome::kWrongCardType, MCARD_E_UNKNOWN_CARD},
    {Outcome::kUnknownCard, MCARD_E_UNKNOWN_CARD},
    {Outcome::kProtocolError, MCARD_E_PROTOCOL_ERROR},
};

// A PC/SC failure keeps its own code, so it is handled before the table is searched. An outcome
// without a row comes back as MCARD_E_INTERNAL_ERROR, which is also what a newly added Outcome
// gives until it has a row.
MCARD_RESULT Code(const Result& result) {
  if (result.outcome == Outcome::kPcscFailure) return static_cast<MCARD_RESULT>(result.pcsc);
  for (const auto& row : kOutcomeCodes) {
    if (row.outcome == result.outcome) return row.code;
  }
  return MCARD_E_INTERNAL_ERROR;
}

// The set of handles lets MCardShutdown close what was opened through this context; it has to stay
// in step with Library::cards.
struct Context {
  SCARDCONTEXT scard;
  std::string reader;
  std::set<SCARDHANDLE> cards;
};

// The owner is named by id, not by pointer, so MCardDisconnect looks it up again and copes if it
// is not found.
struct Connection {
  MCARDCONTEXT context;
  SleCard card;
};

// Callers may come from several threads; one call runs at a time.
struct Library {
  std::mutex lock;
  // Incremented before use, so the first context is 1, and the id of a context that was shut down
  // is not handed out again.
  MCARDCONTEXT lastContext = 0;
  std::map<MCARDCONTEXT, Context> contexts;
  std::map<SCARDHANDLE, Connection> cards;
};

// The static is built on the first call, and C++ guarantees a single construction even when
// several threads arrive together.
Library& TheLibrary() {
  static Library library;
  return library;
}

constexpr std::uint32_t kVersion = 0x00010000;
// OnCard answers any other zone number with MCARD_E_INVALID_MEMORY_ZONE_ID.
constexpr std::uint8_t kOnlyZone = 0;

// Types other than these two become kUnknown, which MCardConnect refuses when the caller gives the
// type.
SleChip ChipOfType(std::uint8_t type) {
  if (type == MCARD_TYPE_SLE4442) return SleChip::kSle4442;
  if (type == MCARD_TYPE_SLE4428) return SleChip::kSle4428;
  return SleChip::kUnknown;
}

// Takes the ATR from the PC/SC status and lets ChipFromAtr judge it. A failed status call gives
// kUnknown, so it looks the same as a card that was not recognised.
SleChip ChipOfCard(SCARDHANDLE card) {
  DWORD readerLength = 0;
  DWORD state = 0;
  DWORD protocol = 0;
  BYTE atr[MAX_ATR_SIZE];
  // Goes in as the buffer's capacity and comes back as the ATR's real length, which keeps the
  // unused tail of the buffer out of the span below.
  DWORD atrLength = sizeof atr;
  if (Pcsc().Status(card, nullptr, &readerLength, &state, &protocol, atr, &atrLength) !=
      SCARD_S_SUCCESS) {
    return SleChip::kUnknown;
  }
  return ChipFromAtr(std::span<const std::uint8_t>(atr, atrLength));
}

// Runs `call` on the connection of `card`, with the zone and a known chip
// checked first.
template <typename Call>
MCARD_RESULT OnCard(SCARDHANDLE card, std::uint8_t zone, Call call) {
  Library& library = TheLibrary();
  // Held until the call returns, card exchange included. std::mutex is not recursive, so the
  // callable must not enter another function that takes this lock.
  std::lock_guard guard(library.lock);
  const auto found = library.cards.find(card);
  // The order of the checks decides the code: an unregistered handle with a bad zone reports the
  // handle, not the zone.
  if (found == library.cards.end()) return static_cast<MCARD_RESULT>(SCARD_E_INVALID_HANDLE);
  if (zone != kOnlyZone) return MCARD_E_INVALID_MEMORY_ZONE_ID;
  SleCard& sle = found->second.card;
  // A card connected in detect mode without a recognised chip is registered, but memory and PIN
  // calls on it end here.
  if (sle.chip() == SleChip::kUnknown) return MCARD_E_UNKNOWN_CARD;
  return Code(call(sle));
}

}  // namespace

extern "C" {

// Only stores the PC/SC context and the reader name under a new id. No PC/SC call is made, so a
// wrong reader name first shows up in MCardConnect. The version pointer may be null.
MCARD_EXPORT MCARD_RESULT MCARD_API MCardInitialize(SCARDCONTEXT scardContext,
                                                    const char* readerName,
                                                    MCARDCONTEXT* mcardContext,
                                                    std::uint32_t* version) {
  if (readerName == nullptr || mcardContext == nullptr) return MCARD_E_INVALID_PARAMETER;
  Library& library = TheLibrary();
  std::lock_guard guard(library.lock);
  const MCARDCONTEXT context = ++library.lastContext;
  // The name is copied into a std::string, so the caller's buffer need not outlive this call.
  library.contexts[context] = Context{scardContext, readerName, {}};
  *mcardContext = context;
  if (version != nullptr) *version = kVersion;
  return MCARD_S_SUCCESS;
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardShutdown(MCARDCONTEXT mcardContext) {
  Library& library = TheLibrary();
  std::lock_guard guard(library.lock);
  const auto found = library.contexts.find(mcardContext);
  if (found == library.contexts.end()) return MCARD_E_NOT_INITIALIZED;
  // Cards still connected through the context go with it.
  for (SCARDHANDLE card : found->second.cards) {
    // The erase touches the library's map, not the set being walked, and the context that owns
    // that set goes only after the loop. The Disconnect result is dropped, so one failure does not
    // keep the remaining cards open.
    Pcsc().Disconnect(card, SCARD_LEAVE_CARD);
    library.cards.erase(card);
  }
  library.contexts.erase(found);
  return MCARD_S_SUCCESS;
}

// Opens the card, settles its chip, selects it and registers the handle last. A failure after the
// PC/SC connect disconnects again and leaves the output handle unwritten, so the caller has
// nothing to release.
MCARD_EXPORT MCARD_RESULT MCARD_API MCardConnect(MCARDCONTEXT mcardContext,
                                                 std::uint32_t connectMode, std::uint8_t cardType,
                                                 SCARDHANDLE* card) {
  if (card == nullptr) return MCARD_E_INVALID_PARAMETER;
  if (connectMode != MCARD_CONNECT_DETECT && connectMode != MCARD_CONNECT_GIVEN) {
    return MCARD_E_INVALID_PARAMETER;
  }
  Library& library = TheLibrary();
  std::lock_guard guard(library.lock);
  const auto found = library.contexts.find(mcardContext);
  if (found == library.contexts.end()) return MCARD_E_NOT_INITIALIZED;
  Context& context = found->second;
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  // Either protocol is accepted; the one PC/SC settles on is returned in protocol and passed to
  // SleCard.
  const LONG connected = Pcsc().Connect(context.scard, context.reader.c_str(), SCARD_SHARE_SHARED,
                                        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol);
  if (connected != SCARD_S_SUCCESS) return static_cast<MCARD_RESULT>(connected);
  // Told to detect, a card the library does not know still connects; it
  // just has no type to report.
  const SleChip chip =
      connectMode == MCARD_CONNECT_DETECT ? ChipOfCard(handle) : ChipOfType(cardType);
  if (connectMode == MCARD_CONNECT_GIVEN && chip == SleChip::kUnknown) {
    Pcsc().Disconnect(handle, SCARD_LEAVE_CARD);
    return MCARD_E_UNKNOWN_CARD;
  }
  SleCard sle(handle, chip, protocol);
  // An unknown chip skips Select, so in detect mode such a card is registered without it.
  if (chip != SleChip::kUnknown) {
    const Result selected = sle.Select();
    if (!selected.ok()) {
      Pcsc().Disconnect(handle, SCARD_LEAVE_CARD);
      return Code(selected);
    }
  }
  // Both registrations belong together: this map serves lookups by handle, the context's set
  // serves MCardShutdown. insert_or_assign replaces a leftover entry if PC/SC hands out a handle
  // value that is still registered.
  library.cards.insert_or_assign(handle, Connection{mcardContext, sle});
  context.cards.insert(handle);
  *card = handle;
  return MCARD_S_SUCCESS;
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardDisconnect(SCARDHANDLE card, std::uint32_t disposition) {
  Library& library = TheLibrary();
  std::lock_guard guard(library.lock);
  const auto found = library.cards.find(card);
  if (found == library.cards.end()) return static_cast<MCARD_RESULT>(SCARD_E_INVALID_HANDLE);
  if (const auto context = library.contexts.find(found->second.context);
      context != library.contexts.end()) {
    context->second.cards.erase(card);
  }
  // The handle is dropped from the library before PC/SC is asked, so it stays unregistered even if
  // the Disconnect below returns an error. The found iterator is last used here.
  library.cards.erase(found);
  return static_cast<MCARD_RESULT>(Pcsc().Disconnect(card, disposition));
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardReadMemory(SCARDHANDLE card, std::uint8_t zone,
                                                    std::uint32_t offset, std::uint8_t* buffer,
                                                    std::uint32_t* length) {
  if (length == nullptr || (buffer == nullptr && *length != 0)) return MCARD_E_INVALID_PARAMETER;
  // The length is both request and result, so it is saved before being zeroed. A request for 16
  // bytes ends with 16 on success and 0 on a failure after this point, an unknown handle included.
  const std::uint32_t wanted = *length;
  *length = 0;
  return OnCard(card, zone, [&](SleCard& sle) {
    const Result read = sle.Read(offset, std::span(buffer, wanted));
    if (read.ok()) *length = wanted;
    return read;
  });
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardWriteMemory(SCARDHANDLE card, std::uint8_t zone,
                                                     std::uint32_t offset, const std::uint8_t* data,
                                                     std::uint32_t* length) {
  if (length == nullptr || (data == nullptr && *length != 0)) return MCARD_E_INVALID_PARAMETER;
  const std::uint32_t wanted = *length;
  *length = 0;
  return OnCard(card, zone, [&](SleCard& sle) {
    const Result written = sle.Write(offset, std::span(data, wanted));
    // All or nothing: the count is restored only when the whole Write succeeded.
    if (written.ok()) *length = wanted;
    return written;
  });
}

// Takes a range and no data, so the caller does not supply the bytes it expects there. The length
// serves as request and result, as in MCardReadMemory.
MCARD_EXPORT MCARD_RESULT MCARD_API MCardSetMemoryWriteProtection(SCARDHANDLE card,
                                                                  std::uint8_t zone,
                                                                  std::uint32_t offset,
                                                                  std::uint32_t* length) {
  if (length == nullptr) return MCARD_E_INVALID_PARAMETER;
  const std::uint32_t wanted = *length;
  *length = 0;
  return OnCard(card, zone, [&](SleCard& sle) {
    const Result protectedNow = sle.ProtectStored(offset, wanted);
    if (protectedNow.ok()) *length = wanted;
    return protectedNow;
  });
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardReadMemoryStatus(SCARDHANDLE card, std::uint8_t zone,
                                                          std::uint32_t offset,
                                                          std::uint8_t* buffer,
                                                          std::uint32_t* length) {
  if (length == nullptr || (buffer == nullptr && *length != 0)) return MCARD_E_INVALID_PARAMETER;
  const std::uint32_t wanted = *length;
  *length = 0;
  return OnCard(card, zone, [&](SleCard& sle) {
    // The span holds one entry per card byte asked for, so a status request for 32 card bytes
    // needs a 32-byte buffer.
    const Result read = sle.ProtectionStatus(offset, std::span(buffer, wanted));
    if (read.ok()) *length = wanted;
    return read;
  });
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardVerifyPIN(SCARDHANDLE card, std::uint8_t zone,
                                                   const std::uint8_t* pin,
                                                   std::uint8_t pinLength) {
  // Only the pointer is checked here. A PIN length that SleCard answers with kBadLength reaches
  // the caller as MCARD_E_INVALID_PARAMETER.
  if (pin == nullptr) return MCARD_E_INVALID_PARAMETER;
  return OnCard(card, zone,
                [&](SleCard& sle) { return sle.PresentPin(std::span(pin, pinLength)); });
}

MCARD_EXPORT MCARD_RESULT MCARD_API MCardChangePIN(SCARDHANDLE card, std::uint8_t zone,
                                                   const std::uint8_t* oldPin,
                                                   std::uint8_t oldPinLength,
                                                   const std::uint8_t* newPin,
                                                   std::uint8_t newPinLength) {
  if (oldPin == nullptr || newPin == nullptr) return MCARD_E_INVALID_PARAMETER;
  // Old and new PIN go down in one call under one lock, so no other call of this library can come
  // between them.
  return OnCard(card, zone, [&](SleCard& sle) {
    return sle.ChangePin(std::span(oldPin, oldPinLength), std::span(newPin, newPinLength));
  });
}

#if !defined(PCSC1C_STANDIN_WITHOUT_GET_ATTRIB)
// Takes the lock itself instead of using OnCard, since there is no zone to check and no Result to
// translate. The answer is the chip settled in MCardConnect, not a fresh look at the card.
MCARD_EXPORT MCARD_RESULT MCARD_API MCardGetAttrib(SCARDHANDLE card, std::uint32_t attribute,
                                                   std::uint8_t* buffer, std::uint32_t* length) {
  Library& library = TheLibrary();
  std::lock_guard guard(library.lock);
  const auto found = library.cards.find(card);
  if (found == library.cards.end()) return static_cast<MCARD_RESULT>(SCARD_E_INVALID_HANDLE);
  if (attribute != MCARD_ATTR_CARD_TYPE) return MCARD_E_NOT_IMPLEMENTED;
  // A null pointer counts as a buffer that is too small here, not as an invalid parameter.
  if (buffer == nullptr || length == nullptr || *length < 1) return MCARD_E_BUFFER_TOO_SMALL;
  switch (found->second.card.chip()) {
    case SleChip::kSle4442: buffer[0] = MCARD_TYPE_SLE4442; break;
    case SleChip::kSle4428: buffer[0] = MCARD_TYPE_SLE4428; break;
    // Returns before the length is written, so the caller's buffer and length stay as they were.
    case SleChip::kUnknown: return MCARD_E_UNKNOWN_CARD;
  }
  *length = 1;
  return MCARD_S_SUCCESS;
}
#endif

}  // extern "C"
