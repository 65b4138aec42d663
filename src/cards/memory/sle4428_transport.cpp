#include "cards/memory/sle4428_transport.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/omnikey_library.h"
#include "cards/memory/protection_mask.h"
#include "cards/memory/scm_mcard_library.h"
#include "common/wipe.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

class AcsSle4428 final : public Sle4428Transport {
 public:
  AcsSle4428(CPCSCCard_Memory& card, AcsFirmware firmware)
      : Sle4428Transport(card), firmware_(firmware) {}

  void PresentPin(std::span<const std::uint8_t> pin) override {
    Bytes command = Sle4428PresentPinApdu(pin);
    const WipeOnExit wipe{command};
    // Both firmwares echo the PIN in their answer.
    TransmitSecret(command, kSle4428PinAnswerMax,
                   [&](const Bytes& answer) { CheckSle4428PinAnswer(pin, answer); });
  }

  void Read(std::uint32_t address, std::uint32_t length) override {
    const ChunkPlan plan = Sle4428Plan(ReaderFamily::ACS, address, length);
    Bytes data(length);
    for (const MemoryChunk& chunk : plan) {
      Transmit(Sle4428ReadApdu(firmware_, chunk), kSle4428ReadAnswerMax);
      std::ranges::copy(Sle4428ReadData(Response(), chunk.length),
                        data.data() + (chunk.address - address));
    }
    SetResponse(std::move(data));
  }

  void Write(std::uint32_t address, std::span<const std::uint8_t> data) override {
    for (const MemoryChunk& chunk : Sle4428Plan(ReaderFamily::ACS, address, SizeOf(data))) {
      Bytes command =
          Sle4428WriteApdu(chunk.address, data.subspan(chunk.address - address, chunk.length));
      const WipeOnExit wipe{command};
      Transmit(command, kSle4428WriteAnswerMax);
      CheckSle4428WriteAnswer(Response());
    }
  }

  bool IsByteProtected(std::uint32_t address) override {
    Transmit(Sle4428ReadProtectBitApdu(firmware_, address), kSle4428ProtectBitAnswerMax);
    return Sle4428ProtectedFromAnswer(firmware_, Response());
  }

  void ProtectByte(std::uint32_t address, std::uint8_t value) override {
    Transmit(Sle4428ProtectByteApdu(address, value), kSle4428ProtectAnswerMax);
    CheckSle4428WriteAnswer(Response());
  }

 private:
  AcsFirmware firmware_;
};

class OmnikeySle4428 final : public Sle4428Transport {
 public:
  explicit OmnikeySle4428(CPCSCCard_Memory& card) : Sle4428Transport(card) {}

  void PresentPin(std::span<const std::uint8_t> pin) override {
    CheckOmnikeyPinResult(Omnikey().SCard3WBPPresentPIN(Handle(), SizeOf(pin), pin.data()),
                          kSle4428Source);
  }

  void Read(std::uint32_t address, std::uint32_t length) override {
    Sle4428Plan(ReaderFamily::OMNIKEY, address, length);
    Bytes data(length);
    const std::uint32_t result =
        Omnikey().SCard3WBPReadData(Handle(), length, data.data(), address);
    if (result != 0) {
      SetResponse({});
      CheckOmnikeyResult(result);
    }
    SetResponse(std::move(data));
  }

  void Write(std::uint32_t address, std::span<const std::uint8_t> data) override {
    CheckOmnikeyResult(
        Omnikey().SCard3WBPWriteData(Handle(), SizeOf(data), data.data(), address, 0));
  }

  bool IsByteProtected(std::uint32_t address) override {
    std::int32_t isProtected = 0;
    CheckOmnikeyResult(Omnikey().SCard3WBPVerifyProtectBit(Handle(), address, &isProtected));
    return isProtected != 0;
  }

  void ProtectByte(std::uint32_t address, std::uint8_t value) override {
    CheckOmnikeyResult(Omnikey().SCard3WBPCompareAndProtect(Handle(), value, address));
  }
};

class ScmSle4428 final : public Sle4428Transport {
 public:
  explicit ScmSle4428(CPCSCCard_Memory& card) : Sle4428Transport(card) {}

  bool KeepsPin() const override { return true; }

  void PresentPin(std::span<const std::uint8_t> pin) override { ScmVerifyPin(pin, kSle4428Source); }

  // The library changes the PIN by the one presented instead of writing the
  // PIN area.
  void ChangePin(const Pin& presented, std::span<const std::uint8_t> newPin) override {
    ScmChangePin(presented, newPin, kSle4428Source);
  }

  void Read(std::uint32_t address, std::uint32_t length) override {
    Sle4428Plan(ReaderFamily::SCM, address, length);
    ScmRead(address, length, kSle4428Source);
  }

  void Write(std::uint32_t address, std::span<const std::uint8_t> data) override {
    ScmWrite(address, data, kSle4428Source);
  }

  bool IsByteProtected(std::uint32_t address) override {
    std::uint8_t status = 0;
    std::uint32_t length = 1;
    CheckMCardResult(Scm().MCardReadMemoryStatus(Handle(), 0, address, &status, &length));
    return IsSle4428ProtectedScmStatus(length, status);
  }

  void ProtectByte(std::uint32_t address, std::uint8_t) override {
    std::uint32_t length = 1;
    CheckMCardResult(Scm().MCardSetMemoryWriteProtection(Handle(), 0, address, &length));
  }
};

// A reader of no family: the arguments are checked as on any path, then
// the reader is refused.
class NoSle4428 final : public Sle4428Transport {
 public:
  explicit NoSle4428(CPCSCCard_Memory& card) : Sle4428Transport(card) {}

  void PresentPin(std::span<const std::uint8_t>) override { Refuse(); }
  void Read(std::uint32_t address, std::uint32_t length) override {
    Sle4428Plan(ReaderFamily::Other, address, length);
    Refuse();
  }
  void Write(std::uint32_t address, std::span<const std::uint8_t> data) override {
    Sle4428Plan(ReaderFamily::Other, address, SizeOf(data));
    Refuse();
  }
  bool IsByteProtected(std::uint32_t) override { Refuse(); }
  void ProtectByte(std::uint32_t, std::uint8_t) override { Refuse(); }

 private:
  [[noreturn]] static void Refuse() {
    throw CCodedException(CodedError::ReaderTypeNotSupported, kSle4428Source);
  }
};

}  // namespace

// The counter is written full together with the new PIN.
void Sle4428Transport::ChangePin(const Pin&, std::span<const std::uint8_t> newPin) {
  Bytes area = Sle4428PinAreaBytes(newPin);
  const WipeOnExit wipe{area};
  Write(kSle4428CounterAddress, area);
}

std::unique_ptr<Sle4428Transport> MakeSle4428Transport(MemoryTransportKind kind,
                                                       CPCSCCard_Memory& card) {
  switch (kind) {
    case MemoryTransportKind::AcsAcr38:
      return std::make_unique<AcsSle4428>(card, AcsFirmware::Acr38);
    case MemoryTransportKind::AcsCcid: return std::make_unique<AcsSle4428>(card, AcsFirmware::Ccid);
    case MemoryTransportKind::OmnikeyLibrary: return std::make_unique<OmnikeySle4428>(card);
    case MemoryTransportKind::ScmLibrary: return std::make_unique<ScmSle4428>(card);
    case MemoryTransportKind::None: break;
  }
  return std::make_unique<NoSle4428>(card);
}

}  // namespace pcsc1c
