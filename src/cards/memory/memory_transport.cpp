#include "cards/memory/memory_transport.h"

#include "cards/memory/memory_card.h"
#include "cards/memory/omnikey_errors.h"
#include "cards/memory/scm_mcard_errors.h"
#include "cards/memory/scm_mcard_library.h"
#include "errors/exceptions.h"

namespace pcsc1c {

MemoryTransportKind MemoryTransportOf(ReaderClass reader) {
  switch (reader.family) {
    case ReaderFamily::ACS:
      return AcsFirmwareOf(reader.model) == AcsFirmware::Ccid ? MemoryTransportKind::AcsCcid
                                                              : MemoryTransportKind::AcsAcr38;
    case ReaderFamily::OMNIKEY: return MemoryTransportKind::OmnikeyLibrary;
    case ReaderFamily::SCM: return MemoryTransportKind::ScmLibrary;
    case ReaderFamily::Other: break;
  }
  return MemoryTransportKind::None;
}

void MemoryTransport::Transmit(const Bytes& command, std::uint32_t maxResponse) {
  card_.Transmit(command, maxResponse);
}

void MemoryTransport::TransmitSecret(const Bytes& command, std::uint32_t maxResponse,
                                     const std::function<void(const Bytes&)>& check) {
  const CPCSCCard_Memory::SecretResponse secret{card_};
  card_.Transmit(command, maxResponse);
  check(card_.Response());
}

const Bytes& MemoryTransport::Response() const { return card_.Response(); }

void MemoryTransport::SetResponse(Bytes response) { card_.SetResponse(std::move(response)); }

SCARDHANDLE MemoryTransport::Handle() const { return card_.handle(); }

COmnikeyLibrary& MemoryTransport::Omnikey() const { return card_.Omnikey(); }

CSCMMCardLibrary& MemoryTransport::Scm() const { return card_.Scm(); }

void MemoryTransport::ScmRead(std::uint32_t address, std::uint32_t length, const char16_t* source) {
  Bytes data(length);
  std::uint32_t done = length;
  const std::uint32_t result = Scm().MCardReadMemory(Handle(), 0, address, data.data(), &done);
  const bool whole = result == 0 && done == length;
  SetResponse(whole ? std::move(data) : Bytes{});
  CheckMCardResult(result);
  if (!whole) throw CCodedException(CodedError::UnexpectedResponse, source);
}

void MemoryTransport::ScmWrite(std::uint32_t address, std::span<const std::uint8_t> data,
                               const char16_t* source) {
  const std::uint32_t length = SizeOf(data);
  std::uint32_t done = length;
  CheckMCardResult(Scm().MCardWriteMemory(Handle(), 0, address, data.data(), &done));
  if (done != length) throw CCodedException(CodedError::UnexpectedResponse, source);
}

void MemoryTransport::ScmVerifyPin(std::span<const std::uint8_t> pin, const char16_t* source) {
  CheckScmPinResult(
      Scm().MCardVerifyPIN(Handle(), 0, pin.data(), static_cast<std::uint8_t>(pin.size())), source);
}

void MemoryTransport::ScmChangePin(std::span<const std::uint8_t> presented,
                                   std::span<const std::uint8_t> newPin, const char16_t* source) {
  CheckScmPinResult(Scm().MCardChangePIN(Handle(), 0, presented.data(),
                                         static_cast<std::uint8_t>(presented.size()), newPin.data(),
                                         static_cast<std::uint8_t>(newPin.size())),
                    source);
}

void CheckOmnikeyPinResult(std::uint32_t result, const char16_t* source) {
  if (result == 0) return;
  if (const auto pin = OmnikeyPinError(result)) throw CCodedException(*pin, source);
  CheckOmnikeyResult(result);
}

void CheckScmPinResult(std::uint32_t result, const char16_t* source) {
  if (result == 0) return;
  if (const auto pin = MCardPinError(result)) throw CCodedException(*pin, source);
  CheckMCardResult(result);
}

}  // namespace pcsc1c
