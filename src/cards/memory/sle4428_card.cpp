#include "cards/memory/sle4428_card.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/protection_mask.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4428Source); }

std::uint32_t Size(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes.size());
}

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
  CPCSCCard_Memory::Connect();
}

void CPCSCCard_SLE4428::Disconnect() {
  WipeBytes(storedPin_);
  CPCSCCard_Memory::Disconnect();
}

void CPCSCCard_SLE4428::PresentPIN(std::span<const std::uint8_t> pin) {
  CheckConnected();
  CheckSle4428Pin(pin);
  switch (Class().family) {
    case ReaderFamily::ACS: {
      Bytes command = Sle4428PresentPinApdu(pin);
      const WipeOnExit wipe{command};
      // Both firmwares echo the PIN in their answer.
      const SecretResponse echo{*this};
      Transmit(command, kSle4428PinAnswerMax);
      CheckSle4428PinAnswer(pin, Response());
      break;
    }
    case ReaderFamily::OMNIKEY:
      CheckPinResult(Omnikey().SCard3WBPPresentPIN(handle(), Size(pin), pin.data()),
                     kSle4428Source);
      break;
    case ReaderFamily::SCM:
      CheckPinResult(Scm().MCardVerifyPIN(handle(), 0, pin.data(), kSle4428PinLength),
                     kSle4428Source);
      std::ranges::copy(pin, storedPin_.begin());
      break;
    case ReaderFamily::Other: Raise(CodedError::ReaderTypeNotSupported);
  }
  pinPresented_ = true;
}

void CPCSCCard_SLE4428::WritePIN(std::span<const std::uint8_t> newPin) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Pin(newPin);
  if (Class().family != ReaderFamily::SCM) {
    // The counter is written full together with the new PIN.
    Bytes area = Sle4428PinAreaBytes(newPin);
    const WipeOnExit wipe{area};
    WriteCore(kSle4428CounterAddress, area);
    return;
  }
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  CheckPinResult(Scm().MCardChangePIN(handle(), 0, storedPin_.data(), kSle4428PinLength,
                                      newPin.data(), kSle4428PinLength),
                 kSle4428Source);
  std::ranges::copy(newPin, storedPin_.begin());
}

void CPCSCCard_SLE4428::Read(std::uint32_t address, std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Range(address, length);
  ReadCore(address, length);
}

void CPCSCCard_SLE4428::ReadCore(std::uint32_t address, std::uint32_t length) {
  const ChunkPlan plan = Sle4428Plan(Class().family, address, length);
  Bytes data(length);
  switch (Class().family) {
    case ReaderFamily::ACS:
      for (const MemoryChunk& chunk : plan) {
        Transmit(Sle4428ReadApdu(Firmware(), chunk), kSle4428ReadAnswerMax);
        std::ranges::copy(Sle4428ReadData(Response(), chunk.length),
                          data.data() + (chunk.address - address));
      }
      break;
    case ReaderFamily::OMNIKEY: {
      const std::uint32_t result =
          Omnikey().SCard3WBPReadData(handle(), length, data.data(), address);
      if (result != 0) {
        SetResponse({});
        CheckOmnikeyResult(result);
      }
      break;
    }
    case ReaderFamily::SCM: ScmReadMemory(address, length, kSle4428Source); return;
    case ReaderFamily::Other: Raise(CodedError::ReaderTypeNotSupported);
  }
  SetResponse(std::move(data));
}

void CPCSCCard_SLE4428::Write(std::uint32_t address, std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (data.size() > kSle4428DataSize) Raise(CodedError::InvalidParameter);
  CheckSle4428Range(address, Size(data));
  WriteCore(address, data);
}

void CPCSCCard_SLE4428::WriteCore(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  const ChunkPlan plan = Sle4428Plan(Class().family, address, Size(data));
  switch (Class().family) {
    case ReaderFamily::ACS:
      for (const MemoryChunk& chunk : plan) {
        Bytes command =
            Sle4428WriteApdu(chunk.address, data.subspan(chunk.address - address, chunk.length));
        const WipeOnExit wipe{command};
        Transmit(command, kSle4428WriteAnswerMax);
        CheckSle4428WriteAnswer(Response());
      }
      return;
    case ReaderFamily::OMNIKEY:
      CheckOmnikeyResult(
          Omnikey().SCard3WBPWriteData(handle(), Size(data), data.data(), address, 0));
      return;
    case ReaderFamily::SCM: ScmWriteMemory(address, data, kSle4428Source); return;
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

bool CPCSCCard_SLE4428::IsByteProtected(std::uint32_t address) {
  CheckConnected();
  if (const auto known = Sle4428ProtectionWithoutCard(address, pinPresented_)) return *known;
  switch (Class().family) {
    case ReaderFamily::OMNIKEY: {
      std::int32_t isProtected = 0;
      CheckOmnikeyResult(Omnikey().SCard3WBPVerifyProtectBit(handle(), address, &isProtected));
      return isProtected != 0;
    }
    case ReaderFamily::ACS:
      Transmit(Sle4428ReadProtectBitApdu(Firmware(), address), kSle4428ProtectBitAnswerMax);
      return Sle4428ProtectedFromAnswer(Firmware(), Response());
    case ReaderFamily::SCM: {
      std::uint8_t status = 0;
      std::uint32_t length = 1;
      CheckMCardResult(Scm().MCardReadMemoryStatus(handle(), 0, address, &status, &length));
      return IsSle4428ProtectedScmStatus(length, status);
    }
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

void CPCSCCard_SLE4428::ProtectByte(std::uint32_t address) {
  const OneTransaction transaction{*this};
  CheckConnected();
  CheckSle4428Address(address);
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  // The card protects a byte only when it is offered the byte's own value.
  ReadCore(address, 1);
  const std::uint8_t value = Response()[0];
  switch (Class().family) {
    case ReaderFamily::ACS:
      Transmit(Sle4428ProtectByteApdu(address, value), kSle4428ProtectAnswerMax);
      CheckSle4428WriteAnswer(Response());
      return;
    case ReaderFamily::OMNIKEY:
      CheckOmnikeyResult(Omnikey().SCard3WBPCompareAndProtect(handle(), value, address));
      return;
    case ReaderFamily::SCM: {
      std::uint32_t length = 1;
      CheckMCardResult(Scm().MCardSetMemoryWriteProtection(handle(), 0, address, &length));
      return;
    }
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

}  // namespace pcsc1c
