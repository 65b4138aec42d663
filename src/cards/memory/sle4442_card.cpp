/*
 * Carries out SLE4442 operations by checking the connection, the arguments and, for writes, the
 * PIN state, then handing the work to the transport that Connect picked. The bytes of a read come
 * back through the shared response, which WriteProtectionMemory also uses to fetch the card's own
 * values. Two pieces of PIN state steer the calls: pinPresented_ opens the write operations, and
 * storedPin_ holds the PIN for transports that must show it again on a change.
 */
#include "cards/memory/sle4442_card.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/protection_mask.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4442Source); }

}  // namespace

CPCSCCard_SLE4442::CPCSCCard_SLE4442(PcscEnv env)
    : CPCSCCard_SLE4442(env, MemoryCardLibraries::Installed()) {}

CPCSCCard_SLE4442::CPCSCCard_SLE4442(PcscEnv env, MemoryCardLibraries libraries)
    : CPCSCCard_Memory(env, std::move(libraries)) {
  PresetScmCardType(kScmCardTypeSle4442);
}

CPCSCCard_SLE4442::~CPCSCCard_SLE4442() { WipeBytes(storedPin_); }

void CPCSCCard_SLE4442::AdjustReaderMode() { AdjustReaderModeForACSReader(kAcsCardTypeSle4442); }

void CPCSCCard_SLE4442::Connect() {
  WipeBytes(storedPin_);
  pinPresented_ = false;
  transport_.Drop();
  CPCSCCard_Memory::Connect();
  // Picked only after the base connect has returned, so a connect that throws leaves no transport
  // behind.
  transport_.Pick(*this, Class());
}

void CPCSCCard_SLE4442::Disconnect() {
  WipeBytes(storedPin_);
  transport_.Drop();
  CPCSCCard_Memory::Disconnect();
}

void CPCSCCard_SLE4442::PresentPIN(std::span<const std::uint8_t> pin) {
  CheckConnected();
  CheckSle4442Pin(pin);
  Sle4442Transport& transport = Transport();
  transport.PresentPin(pin);
  // Reached only when the transport accepted the PIN, since a refusal leaves by exception; a
  // refused PIN never replaces the kept one.
  if (transport.KeepsPin()) std::ranges::copy(pin, storedPin_.begin());
  pinPresented_ = true;
}

void CPCSCCard_SLE4442::WritePIN(std::span<const std::uint8_t> newPin) {
  CheckConnected();
  CheckSle4442Pin(newPin);
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  Sle4442Transport& transport = Transport();
  transport.ChangePin(storedPin_, newPin);
  // The kept copy follows the card, so a second change in the same connection offers the PIN now
  // in force.
  if (transport.KeepsPin()) std::ranges::copy(newPin, storedPin_.begin());
}

void CPCSCCard_SLE4442::Read(std::uint8_t address, std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  Transport().Read(address, length);
}

void CPCSCCard_SLE4442::Write(std::uint8_t address, std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  // Compared at full width, before the count becomes the 32-bit length of the range check. That
  // check then lets 6 bytes at address 250 through (256) and refuses 7.
  if (data.size() > kSle4442Size) Raise(CodedError::InvalidParameter);
  CheckSle4442Range(address, SizeOf(data));
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  Transport().Write(address, data);
}

std::uint32_t CPCSCCard_SLE4442::ReadProtectionMemory() {
  CheckConnected();
  return Transport().ReadProtectionMemory();
}

void CPCSCCard_SLE4442::WriteProtectionMemory(std::uint32_t mask) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  // The card protects a byte only when it is offered the byte's own value.
  Read(0, kSle4442ProtectableBytes);
  // A copy, because on ACS readers the answer to the protection command takes the place of these
  // bytes in the response.
  const Bytes cardBytes = Response();
  Transport().WriteProtectionMemory(mask, cardBytes);
}

}  // namespace pcsc1c
