#include "cards/memory/sle4428_card.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/protection_mask.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4428Source); }

}  // namespace

CPCSCCard_SLE4428::CPCSCCard_SLE4428(PcscEnv env)
    : CPCSCCard_SLE4428(env, MemoryCardLibraries::Installed()) {}

CPCSCCard_SLE4428::CPCSCCard_SLE4428(PcscEnv env, MemoryCardLibraries libraries)
    : CPCSCCard_Memory(env, std::move(libraries)) {
  PresetScmCardType(kScmCardTypeSle4428);
}

CPCSCCard_SLE4428::~CPCSCCard_SLE4428() { WipeBytes(storedPin_); }

void CPCSCCard_SLE4428::AdjustReaderMode() { AdjustReaderModeForACSReader(kAcsCardTypeSle4428); }

void CPCSCCard_SLE4428::Connect() {
  WipeBytes(storedPin_);
  pinPresented_ = false;
  transport_.Drop();
  CPCSCCard_Memory::Connect();
  transport_.Pick(*this, Class());
}

void CPCSCCard_SLE4428::Disconnect() {
  WipeBytes(storedPin_);
  transport_.Drop();
  CPCSCCard_Memory::Disconnect();
}

void CPCSCCard_SLE4428::PresentPIN(std::span<const std::uint8_t> pin) {
  CheckConnected();
  CheckSle4428Pin(pin);
  Sle4428Transport& transport = Transport();
  transport.PresentPin(pin);
  if (transport.KeepsPin()) std::ranges::copy(pin, storedPin_.begin());
  pinPresented_ = true;
}

void CPCSCCard_SLE4428::WritePIN(std::span<const std::uint8_t> newPin) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Pin(newPin);
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  Sle4428Transport& transport = Transport();
  transport.ChangePin(storedPin_, newPin);
  if (transport.KeepsPin()) std::ranges::copy(newPin, storedPin_.begin());
}

void CPCSCCard_SLE4428::Read(std::uint32_t address, std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Range(address, length);
  ReadCore(address, length);
}

void CPCSCCard_SLE4428::ReadCore(std::uint32_t address, std::uint32_t length) {
  Transport().Read(address, length);
}

void CPCSCCard_SLE4428::Write(std::uint32_t address, std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (data.size() > kSle4428DataSize) Raise(CodedError::InvalidParameter);
  CheckSle4428Range(address, SizeOf(data));
  WriteCore(address, data);
}

void CPCSCCard_SLE4428::WriteCore(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  Transport().Write(address, data);
}

bool CPCSCCard_SLE4428::IsByteProtected(std::uint32_t address) {
  CheckConnected();
  if (const auto known = Sle4428ProtectionWithoutCard(address, pinPresented_)) return *known;
  return Transport().IsByteProtected(address);
}

void CPCSCCard_SLE4428::ProtectByte(std::uint32_t address) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Address(address);
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  // The card protects a byte only when it is offered the byte's own value.
  ReadCore(address, 1);
  Transport().ProtectByte(address, Response()[0]);
}

}  // namespace pcsc1c
