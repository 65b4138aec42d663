#pragma once
// The SLE4442 card: 256 bytes, a protection memory that locks bytes 0-31
// for good, and a 3-byte PIN that opens the card for writing until the next
// connect. Every operation is carried out by the transport the connect
// picked for the reader: ACS pseudo-APDUs in the ACR38 or CCID firmware's
// form, the OMNIKEY library's 2-wire-bus calls, or the SCM MCard library.
#include <array>
#include <cstdint>
#include <span>

#include "cards/memory/memory_card.h"
#include "cards/memory/sle4442_commands.h"
#include "cards/memory/sle4442_transport.h"

namespace pcsc1c {

class CPCSCCard_SLE4442 : public CPCSCCard_Memory {
 public:
  explicit CPCSCCard_SLE4442(PcscEnv env);
  CPCSCCard_SLE4442(PcscEnv env, MemoryCardLibraries libraries);
  // The PIN kept for the vendor libraries does not outlive the object.
  ~CPCSCCard_SLE4442() override;

  // Switches an ACS reader to SLE4442 cards.
  void AdjustReaderMode() override;
  // Forgets the PIN, also when the connect then fails.
  void Connect() override;
  // The kept PIN goes with the connection; whether one was presented is
  // still known, though nothing can be done with it until a new connect.
  void Disconnect() override;

  void PresentPIN(std::span<const std::uint8_t> pin);
  // Needs the PIN presented.
  void WritePIN(std::span<const std::uint8_t> newPin);
  // Leaves the bytes read, in address order, in the response.
  void Read(std::uint8_t address, std::uint32_t length);
  // Needs the PIN presented.
  void Write(std::uint8_t address, std::span<const std::uint8_t> data);
  // Bit i set while card byte i can still be written.
  std::uint32_t ReadProtectionMemory();
  // Protects the bytes whose mask bits are 0; needs the PIN presented.
  // Protection cannot be undone, so a 1 over a protected byte does nothing.
  void WriteProtectionMemory(std::uint32_t mask);

  bool PinPresented() const { return pinPresented_; }

 private:
  Sle4442Transport& Transport() { return transport_.For(*this, Class()); }

  PickedTransport<Sle4442Transport> transport_{MakeSle4442Transport};
  Sle4442Transport::Pin storedPin_{};
  bool pinPresented_ = false;
};

}  // namespace pcsc1c
