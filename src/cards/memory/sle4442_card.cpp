#include "cards/memory/sle4442_card.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/protection_mask.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4442Source); }

std::uint32_t Size(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes.size());
}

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
  CPCSCCard_Memory::Connect();
}

void CPCSCCard_SLE4442::Disconnect() {
  WipeBytes(storedPin_);
  CPCSCCard_Memory::Disconnect();
}

void CPCSCCard_SLE4442::PresentPIN(std::span<const std::uint8_t> pin) {
  CheckConnected();
  CheckSle4442Pin(pin);
  switch (Class().family) {
    case ReaderFamily::ACS: {
      Bytes command = Sle4442PresentPinApdu(pin);
      const WipeOnExit wipe{command};
      // The ACR38 firmware echoes the PIN in its answer.
      const SecretResponse echo{*this};
      Transmit(command, kSle4442PinAnswerMax);
      CheckSle4442PinAnswer(Firmware(), pin, Response());
      break;
    }
    case ReaderFamily::OMNIKEY:
      CheckPinResult(Omnikey().SCard2WBPPresentPIN(handle(), Size(pin), pin.data()),
                     kSle4442Source);
      std::ranges::copy(pin, storedPin_.begin());
      break;
    case ReaderFamily::SCM:
      CheckPinResult(Scm().MCardVerifyPIN(handle(), 0, pin.data(), kSle4442PinLength),
                     kSle4442Source);
      std::ranges::copy(pin, storedPin_.begin());
      break;
    case ReaderFamily::Other: Raise(CodedError::ReaderTypeNotSupported);
  }
  pinPresented_ = true;
}

void CPCSCCard_SLE4442::WritePIN(std::span<const std::uint8_t> newPin) {
  CheckConnected();
  CheckSle4442Pin(newPin);
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  switch (Class().family) {
    case ReaderFamily::ACS: {
      // The card answers a PIN change the same whether or not it took it.
      Bytes command = Sle4442ChangePinApdu(newPin);
      const WipeOnExit wipe{command};
      Transmit(command, kSle4442WriteAnswerMax);
      return;
    }
    case ReaderFamily::OMNIKEY:
      CheckPinResult(Omnikey().SCard2WBPChangePIN(handle(), kSle4442PinLength, storedPin_.data(),
                                                  kSle4442PinLength, newPin.data()),
                     kSle4442Source);
      break;
    case ReaderFamily::SCM:
      CheckPinResult(Scm().MCardChangePIN(handle(), 0, storedPin_.data(), kSle4442PinLength,
                                          newPin.data(), kSle4442PinLength),
                     kSle4442Source);
      break;
    case ReaderFamily::Other: Raise(CodedError::ReaderTypeNotSupported);
  }
  std::ranges::copy(newPin, storedPin_.begin());
}

void CPCSCCard_SLE4442::Read(std::uint8_t address, std::uint32_t length) {
  const OneTransaction transaction{*this};
  CheckConnected();
  const ChunkPlan plan = Sle4442ReadPlan(Class().family, address, length);
  Bytes data(length);
  const auto at = [&](const MemoryChunk& chunk) { return data.data() + (chunk.address - address); };
  switch (Class().family) {
    case ReaderFamily::ACS:
      for (const MemoryChunk& chunk : plan) {
        Transmit(Sle4442ReadApdu(chunk), kSle4442ReadAnswerMax);
        std::ranges::copy(Sle4442ReadData(Response(), chunk.length), at(chunk));
      }
      break;
    case ReaderFamily::OMNIKEY:
      for (const MemoryChunk& chunk : plan) {
        const std::uint32_t result =
            Omnikey().SCard2WBPReadData(handle(), chunk.length, at(chunk), chunk.address);
        if (result != 0) {
          SetResponse({});
          CheckOmnikeyResult(result);
        }
      }
      break;
    case ReaderFamily::SCM: ScmReadMemory(address, length, kSle4442Source); return;
    case ReaderFamily::Other: Raise(CodedError::ReaderTypeNotSupported);
  }
  SetResponse(std::move(data));
}

void CPCSCCard_SLE4442::Write(std::uint8_t address, std::span<const std::uint8_t> data) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (data.size() > kSle4442Size) Raise(CodedError::InvalidParameter);
  CheckSle4442Range(address, Size(data));
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  const ChunkPlan plan = Sle4442WritePlan(Class().family, address, Size(data));
  switch (Class().family) {
    case ReaderFamily::ACS:
      for (const MemoryChunk& chunk : plan) {
        Transmit(Sle4442WriteApdu(static_cast<std::uint8_t>(chunk.address),
                                  data.subspan(chunk.address - address, chunk.length)),
                 kSle4442WriteAnswerMax);
        CheckSle4442WriteAnswer(Response());
      }
      return;
    case ReaderFamily::OMNIKEY:
      CheckOmnikeyResult(Omnikey().SCard2WBPWriteData(handle(), Size(data), data.data(), address));
      return;
    case ReaderFamily::SCM: ScmWriteMemory(address, data, kSle4442Source); return;
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

std::uint32_t CPCSCCard_SLE4442::ReadProtectionMemory() {
  CheckConnected();
  switch (Class().family) {
    case ReaderFamily::OMNIKEY: {
      std::array<std::uint8_t, kOmnikeyProtectionMemoryLength> bits{};
      CheckOmnikeyResult(Omnikey().SCard2WBPReadProtectionMemory(
          handle(), kOmnikeyProtectionMemoryLength, bits.data()));
      return Sle4442MaskFromLittleEndian(bits);
    }
    case ReaderFamily::ACS:
      Transmit(Sle4442ReadProtectionApdu(Firmware()), kSle4442ProtectionAnswerMax);
      return Sle4442MaskFromAnswer(Response());
    case ReaderFamily::SCM: {
      std::array<std::uint8_t, kSle4442ProtectableBytes> status{};
      std::uint32_t length = kSle4442ProtectableBytes;
      CheckMCardResult(Scm().MCardReadMemoryStatus(handle(), 0, 0, status.data(), &length));
      return Sle4442MaskFromScmStatus(status);
    }
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

void CPCSCCard_SLE4442::WriteProtectionMemory(std::uint32_t mask) {
  const OneTransaction transaction{*this};
  CheckConnected();
  if (!pinPresented_) Raise(CodedError::AccessDenied);
  // The card protects a byte only when it is offered the byte's own value.
  Read(0, kSle4442ProtectableBytes);
  const Bytes cardBytes = Response();
  switch (Class().family) {
    case ReaderFamily::ACS:
      Transmit(Sle4442WriteProtectionApdu(Sle4442ProtectionOffer(mask, cardBytes)),
               kSle4442WriteAnswerMax);
      CheckSle4442WriteAnswer(Response());
      return;
    case ReaderFamily::OMNIKEY:
      for (const std::uint8_t i : Sle4442BytesToProtect(mask, ReadProtectionMemory())) {
        CheckOmnikeyResult(Omnikey().SCard2WBPCompareAndProtect(handle(), cardBytes[i], i));
      }
      return;
    case ReaderFamily::SCM:
      for (const std::uint8_t i : Sle4442BytesToProtect(mask, ReadProtectionMemory())) {
        std::uint32_t length = 1;
        CheckMCardResult(Scm().MCardSetMemoryWriteProtection(handle(), 0, i, &length));
      }
      return;
    case ReaderFamily::Other: break;
  }
  Raise(CodedError::ReaderTypeNotSupported);
}

}  // namespace pcsc1c
