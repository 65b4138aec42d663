/*
 * Turns each SLE4442 operation into what one reader path understands and judges the result,
 * raising an exception on refusal. MakeSle4442Transport chooses the implementation from the
 * transport kind, and the card class then calls it through the common interface. The ACS path
 * sends commands and examines the shared response after each one, while the OMNIKEY and SCM paths
 * call vendor libraries and check their result codes. Reads on every supported path end with the
 * bytes in the card's response. Protection masks have one form on all paths, bit i for card byte
 * i, whatever layout the reader delivers.
 */
#include "cards/memory/sle4442_transport.h"

#include <algorithm>

#include "cards/memory/memory_status_words.h"
#include "cards/memory/omnikey_library.h"
#include "cards/memory/protection_mask.h"
#include "cards/memory/scm_mcard_library.h"
#include "common/wipe.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

[[noreturn]] void Raise(CodedError code) { throw CCodedException(code, kSle4442Source); }

// Serves both ACS firmwares. KeepsPin stays false here because the change command carries the new
// PIN alone, so the card class has no reason to hold the old one.
class AcsSle4442 final : public Sle4442Transport {
 public:
  AcsSle4442(CPCSCCard_Memory& card, AcsFirmware firmware)
      : Sle4442Transport(card), firmware_(firmware) {}

  void PresentPin(std::span<const std::uint8_t> pin) override {
    Bytes command = Sle4442PresentPinApdu(pin);
    // The command holds the PIN in clear after its five header bytes, so the guard wipes it on
    // every way out, exceptions included.
    const WipeOnExit wipe{command};
    // The ACR38 firmware echoes the PIN in its answer.
    TransmitSecret(command, kSle4442PinAnswerMax,
                   [&](const Bytes& answer) { CheckSle4442PinAnswer(firmware_, pin, answer); });
  }

  // The card answers a PIN change the same whether or not it took it.
  void ChangePin(const Pin&, std::span<const std::uint8_t> newPin) override {
    Bytes command = Sle4442ChangePinApdu(newPin);
    const WipeOnExit wipe{command};
    Transmit(command, kSle4442WriteAnswerMax);
  }

  void Read(std::uint8_t address, std::uint32_t length) override {
    const ChunkPlan plan = Sle4442ReadPlan(ReaderFamily::ACS, address, length);
    // Chunks are gathered here because each Transmit puts a new answer in the response.
    Bytes data(length);
    for (const MemoryChunk& chunk : plan) {
      Transmit(Sle4442ReadApdu(chunk), kSle4442ReadAnswerMax);
      // The offset comes from the chunk's own address, so the order of chunks does not matter. A
      // read of 256 bytes from 0 gets the chunk at 128 first and stores it at offset 128, then the
      // chunk at 0 at offset 0.
      std::ranges::copy(Sle4442ReadData(Response(), chunk.length),
                        data.data() + (chunk.address - address));
    }
    // Replaces the last chunk's raw answer, status word included, with the joined data.
    SetResponse(std::move(data));
  }

  void Write(std::uint8_t address, std::span<const std::uint8_t> data) override {
    for (const MemoryChunk& chunk : Sle4442WritePlan(ReaderFamily::ACS, address, SizeOf(data))) {
      Transmit(Sle4442WriteApdu(static_cast<std::uint8_t>(chunk.address),
                                data.subspan(chunk.address - address, chunk.length)),
               kSle4442WriteAnswerMax);
      // Checked before the next chunk is sent, so a refusal stops the write; chunks already
      // accepted stay written.
      CheckSle4442WriteAnswer(Response());
    }
  }

  std::uint32_t ReadProtectionMemory() override {
    Transmit(Sle4442ReadProtectionApdu(firmware_), kSle4442ProtectionAnswerMax);
    return Sle4442MaskFromAnswer(Response());
  }

  void WriteProtectionMemory(std::uint32_t mask, std::span<const std::uint8_t> cardBytes) override {
    // All 32 positions go out in one command, so which bytes get locked rests on where the offer
    // matches the card's own values.
    Transmit(Sle4442WriteProtectionApdu(Sle4442ProtectionOffer(mask, cardBytes)),
             kSle4442WriteAnswerMax);
    CheckSle4442WriteAnswer(Response());
  }

 private:
  // Decides the expected form of the PIN answer and the command that reads the protection memory.
  AcsFirmware firmware_;
};

class OmnikeySle4442 final : public Sle4442Transport {
 public:
  explicit OmnikeySle4442(CPCSCCard_Memory& card) : Sle4442Transport(card) {}

  // The library's change call takes the old PIN beside the new one, so the card class must keep
  // what was presented.
  bool KeepsPin() const override { return true; }

  void PresentPin(std::span<const std::uint8_t> pin) override {
    CheckOmnikeyPinResult(Omnikey().SCard2WBPPresentPIN(Handle(), SizeOf(pin), pin.data()),
                          kSle4442Source);
  }

  void ChangePin(const Pin& presented, std::span<const std::uint8_t> newPin) override {
    CheckOmnikeyPinResult(
        Omnikey().SCard2WBPChangePIN(Handle(), kSle4442PinLength, presented.data(),
                                     kSle4442PinLength, newPin.data()),
        kSle4442Source);
  }

  void Read(std::uint8_t address, std::uint32_t length) override {
    const ChunkPlan plan = Sle4442ReadPlan(ReaderFamily::OMNIKEY, address, length);
    Bytes data(length);
    // A read of 256 bytes from 0 takes two calls, 252 bytes at 0 and 4 bytes at 252, each written
    // straight to its place in the buffer.
    for (const MemoryChunk& chunk : plan) {
      const std::uint32_t result = Omnikey().SCard2WBPReadData(
          Handle(), chunk.length, data.data() + (chunk.address - address), chunk.address);
      if (result != 0) {
        // Emptied before the check throws, so the caller does not take an earlier response for the
        // result of this read.
        SetResponse({});
        CheckOmnikeyResult(result);
      }
    }
    SetResponse(std::move(data));
  }

  void Write(std::uint8_t address, std::span<const std::uint8_t> data) override {
    CheckOmnikeyResult(Omnikey().SCard2WBPWriteData(Handle(), SizeOf(data), data.data(), address));
  }

  std::uint32_t ReadProtectionMemory() override {
    std::array<std::uint8_t, kOmnikeyProtectionMemoryLength> bits{};
    CheckOmnikeyResult(Omnikey().SCard2WBPReadProtectionMemory(
        Handle(), kOmnikeyProtectionMemoryLength, bits.data()));
    // The library delivers the bits as bytes, which are joined low byte first into the mask.
    return Sle4442MaskFromLittleEndian(bits);
  }

  void WriteProtectionMemory(std::uint32_t mask, std::span<const std::uint8_t> cardBytes) override {
    // The current mask is read first so that only bytes still open are worked on: with FFFFFFFC
    // wanted and FFFFFFFE current, byte 1 alone is left. Bytes go one call at a time, and a
    // failure midway leaves the earlier ones locked for good.
    for (const std::uint8_t i : Sle4442BytesToProtect(mask, ReadProtectionMemory())) {
      CheckOmnikeyResult(Omnikey().SCard2WBPCompareAndProtect(Handle(), cardBytes[i], i));
    }
  }
};

class ScmSle4442 final : public Sle4442Transport {
 public:
  explicit ScmSle4442(CPCSCCard_Memory& card) : Sle4442Transport(card) {}

  bool KeepsPin() const override { return true; }

  void PresentPin(std::span<const std::uint8_t> pin) override { ScmVerifyPin(pin, kSle4442Source); }

  void ChangePin(const Pin& presented, std::span<const std::uint8_t> newPin) override {
    ScmChangePin(presented, newPin, kSle4442Source);
  }

  void Read(std::uint8_t address, std::uint32_t length) override {
    // Called for its range check alone; the plan is dropped because SCM reads any range in one
    // call.
    Sle4442ReadPlan(ReaderFamily::SCM, address, length);
    ScmRead(address, length, kSle4442Source);
  }

  void Write(std::uint8_t address, std::span<const std::uint8_t> data) override {
    ScmWrite(address, data, kSle4442Source);
  }

  std::uint32_t ReadProtectionMemory() override {
    // This library reports one status byte for each protectable card byte instead of packed bits,
    // hence the separate conversion to the mask.
    std::array<std::uint8_t, kSle4442ProtectableBytes> status{};
    std::uint32_t length = kSle4442ProtectableBytes;
    CheckMCardResult(Scm().MCardReadMemoryStatus(Handle(), 0, 0, status.data(), &length));
    return Sle4442MaskFromScmStatus(status);
  }

  // The card's bytes go unused, as the library's protection call takes an address and no value to
  // compare.
  void WriteProtectionMemory(std::uint32_t mask, std::span<const std::uint8_t>) override {
    for (const std::uint8_t i : Sle4442BytesToProtect(mask, ReadProtectionMemory())) {
      // Set anew for each byte, because the library gets a pointer to it and could change it.
      std::uint32_t length = 1;
      CheckMCardResult(Scm().MCardSetMemoryWriteProtection(Handle(), 0, i, &length));
    }
  }
};

// A reader of no family: the arguments are checked as on any path, then
// the reader is refused.
class NoSle4442 final : public Sle4442Transport {
 public:
  explicit NoSle4442(CPCSCCard_Memory& card) : Sle4442Transport(card) {}

  void PresentPin(std::span<const std::uint8_t>) override { Refuse(); }
  void ChangePin(const Pin&, std::span<const std::uint8_t>) override { Refuse(); }
  void Read(std::uint8_t address, std::uint32_t length) override {
    // The plan checks the range before it looks at the family, so a bad range is reported as such
    // and not as an unsupported reader.
    Sle4442ReadPlan(ReaderFamily::Other, address, length);
    Refuse();
  }
  void Write(std::uint8_t address, std::span<const std::uint8_t> data) override {
    Sle4442WritePlan(ReaderFamily::Other, address, SizeOf(data));
    Refuse();
  }
  std::uint32_t ReadProtectionMemory() override { Refuse(); }
  void WriteProtectionMemory(std::uint32_t, std::span<const std::uint8_t>) override { Refuse(); }

 private:
  // Being noreturn lets ReadProtectionMemory end here without returning a value.
  [[noreturn]] static void Refuse() { Raise(CodedError::ReaderTypeNotSupported); }
};

}  // namespace

// Never returns null: a kind without a reader path falls out of the switch and gets the refusing
// transport, so callers need no check of their own.
std::unique_ptr<Sle4442Transport> MakeSle4442Transport(MemoryTransportKind kind,
                                                       CPCSCCard_Memory& card) {
  switch (kind) {
    case MemoryTransportKind::AcsAcr38:
      return std::make_unique<AcsSle4442>(card, AcsFirmware::Acr38);
    case MemoryTransportKind::AcsCcid: return std::make_unique<AcsSle4442>(card, AcsFirmware::Ccid);
    case MemoryTransportKind::OmnikeyLibrary: return std::make_unique<OmnikeySle4442>(card);
    case MemoryTransportKind::ScmLibrary: return std::make_unique<ScmSle4442>(card);
    case MemoryTransportKind::None: break;
  }
  return std::make_unique<NoSle4442>(card);
}

}  // namespace pcsc1c
