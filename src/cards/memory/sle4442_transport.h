#pragma once
// The SLE4442 operations as each reader path carries them out: the ACS
// pseudo-APDUs in the ACR38 or the CCID firmware's form, the OMNIKEY
// library's 2-wire-bus calls, the SCM MCard library. The card class checks
// the connection, the arguments and the PIN state first; a transport sends
// and judges the answers.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "cards/memory/memory_transport.h"
#include "cards/memory/sle4442_commands.h"

namespace pcsc1c {

class Sle4442Transport : public MemoryTransport {
 public:
  using Pin = std::array<std::uint8_t, kSle4442PinLength>;

  // Whether a PIN change needs the PIN presented before it, kept by the card.
  virtual bool KeepsPin() const { return false; }
  virtual void PresentPin(std::span<const std::uint8_t> pin) = 0;
  virtual void ChangePin(const Pin& presented, std::span<const std::uint8_t> newPin) = 0;
  // Range checked here, by the path's plan; leaves the bytes in the response.
  virtual void Read(std::uint8_t address, std::uint32_t length) = 0;
  // The range was checked by the card.
  virtual void Write(std::uint8_t address, std::span<const std::uint8_t> data) = 0;
  virtual std::uint32_t ReadProtectionMemory() = 0;
  // `cardBytes` are the card's bytes 0-31 as read just before.
  virtual void WriteProtectionMemory(std::uint32_t mask,
                                     std::span<const std::uint8_t> cardBytes) = 0;

 protected:
  using MemoryTransport::MemoryTransport;
};

std::unique_ptr<Sle4442Transport> MakeSle4442Transport(MemoryTransportKind kind,
                                                       CPCSCCard_Memory& card);

}  // namespace pcsc1c
