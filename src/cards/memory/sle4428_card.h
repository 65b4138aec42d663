#pragma once
// The SLE4428 card: 1024 bytes, each of which can be protected for good, a
// 2-byte PIN behind an attempt counter at byte 1021. Data lies in bytes
// 0-1020; the counter and the PIN are reached only through the PIN and
// protection operations. Every operation is carried out by the transport
// the connect picked for the reader: ACS pseudo-APDUs in the ACR38 or CCID
// firmware's form, the OMNIKEY library's 3-wire-bus calls, or the SCM MCard
// library.
#include <array>
#include <cstdint>
#include <span>

#include "cards/memory/memory_card.h"
#include "cards/memory/sle4428_commands.h"
#include "cards/memory/sle4428_transport.h"

namespace pcsc1c {

class CPCSCCard_SLE4428 : public CPCSCCard_Memory {
 public:
  explicit CPCSCCard_SLE4428(PcscEnv env);
  CPCSCCard_SLE4428(PcscEnv env, MemoryCardLibraries libraries);
  // The PIN kept for the SCM library does not outlive the object.
  ~CPCSCCard_SLE4428() override;

  // Switches an ACS reader to SLE4428 cards.
  void AdjustReaderMode() override;
  // Forgets the PIN, also when the connect then fails.
  void Connect() override;
  // The kept PIN goes with the connection; whether one was presented is
  // still known, though nothing can be done with it until a new connect.
  void Disconnect() override;

  void PresentPIN(std::span<const std::uint8_t> pin);
  // Needs the PIN presented; the attempt counter is set full with it.
  void WritePIN(std::span<const std::uint8_t> newPin);
  // Data bytes only; leaves the bytes read in the response.
  void Read(std::uint32_t address, std::uint32_t length);
  // Data bytes only; needs the PIN presented.
  void Write(std::uint32_t address, std::span<const std::uint8_t> data);
  // Any byte of the card. Until the PIN is presented the counter and the
  // PIN read as protected without asking the card.
  bool IsByteProtected(std::uint32_t address);
  // Any byte of the card, keeping its value; needs the PIN presented.
  void ProtectByte(std::uint32_t address);

  bool PinPresented() const { return pinPresented_; }

 private:
  // The unchecked cores behind Read and Write, which also reach the PIN area.
  void ReadCore(std::uint32_t address, std::uint32_t length);
  void WriteCore(std::uint32_t address, std::span<const std::uint8_t> data);
  Sle4428Transport& Transport() { return transport_.For(*this, Class()); }

  PickedTransport<Sle4428Transport> transport_{MakeSle4428Transport};
  bool pinPresented_ = false;
  Sle4428Transport::Pin storedPin_{};
};

}  // namespace pcsc1c
