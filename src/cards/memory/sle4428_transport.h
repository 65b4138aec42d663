#pragma once
// The SLE4428 operations as each reader path carries them out: the ACS
// pseudo-APDUs in the ACR38 or the CCID firmware's form, the OMNIKEY
// library's 3-wire-bus calls, the SCM MCard library. The card class checks
// the connection, the arguments and the PIN state first; a transport sends
// and judges the answers.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "cards/memory/memory_transport.h"
#include "cards/memory/sle4428_commands.h"

namespace pcsc1c {

class Sle4428Transport : public MemoryTransport {
 public:
  using Pin = std::array<std::uint8_t, kSle4428PinLength>;

  // Whether a PIN change needs the PIN presented before it, kept by the card.
  virtual bool KeepsPin() const { return false; }
  virtual void PresentPin(std::span<const std::uint8_t> pin) = 0;
  // Where the PIN is only card memory, the change is a write of the PIN
  // area with the attempt counter full.
  virtual void ChangePin(const Pin& presented, std::span<const std::uint8_t> newPin);
  // Any range of the card, split by the path's plan; leaves the bytes in the
  // response.
  virtual void Read(std::uint32_t address, std::uint32_t length) = 0;
  virtual void Write(std::uint32_t address, std::span<const std::uint8_t> data) = 0;
  virtual bool IsByteProtected(std::uint32_t address) = 0;
  // `value` is the byte's current value.
  virtual void ProtectByte(std::uint32_t address, std::uint8_t value) = 0;

 protected:
  using MemoryTransport::MemoryTransport;
};

std::unique_ptr<Sle4428Transport> MakeSle4428Transport(MemoryTransportKind kind,
                                                       CPCSCCard_Memory& card);

}  // namespace pcsc1c
