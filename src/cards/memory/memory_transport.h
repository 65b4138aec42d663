#pragma once
// The way a memory card's operations reach the chip through the connected
// reader: the pseudo-APDUs of the ACS ACR38 or ACS CCID firmware, or the
// OMNIKEY or SCM vendor library. A card class picks its transport object by
// the reader at connect; each card family has its own transports, built
// over this base.
#include <winscard.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/bytes.h"
#include "pcsc/reader_class.h"

namespace pcsc1c {

class CPCSCCard_Memory;
class COmnikeyLibrary;
class CSCMMCardLibrary;

enum class MemoryTransportKind {
  // A reader of no family: every operation is refused once its arguments
  // have been checked.
  None,
  AcsAcr38,
  AcsCcid,
  OmnikeyLibrary,
  ScmLibrary,
};

MemoryTransportKind MemoryTransportOf(ReaderClass reader);

// What a transport reaches of its card: the exchanges, the response the
// host reads, the card handle, and the vendor library of the reader's
// family (which the card's connect has made sure is there).
class MemoryTransport {
 public:
  virtual ~MemoryTransport() = default;

  MemoryTransport(const MemoryTransport&) = delete;
  MemoryTransport& operator=(const MemoryTransport&) = delete;

 protected:
  explicit MemoryTransport(CPCSCCard_Memory& card) : card_(card) {}

  void Transmit(const Bytes& command, std::uint32_t maxResponse);
  // An exchange whose answer carries a secret (a PIN echoed back): `check`
  // judges the answer, which is wiped from the response whichever way the
  // check ends.
  void TransmitSecret(const Bytes& command, std::uint32_t maxResponse,
                      const std::function<void(const Bytes&)>& check);
  const Bytes& Response() const;
  void SetResponse(Bytes response);
  SCARDHANDLE Handle() const;
  COmnikeyLibrary& Omnikey() const;
  CSCMMCardLibrary& Scm() const;

  // The SCM library's calls are the same for every card it serves. It takes
  // any range in one call, and its count of the bytes it moved must be the
  // count asked for, else coded error 10 from `source`: a read that stopped
  // short would pass zeros off as card data, a write that did would report
  // bytes written that never were. A read leaves the bytes in the response
  // only when all of them came.
  void ScmRead(std::uint32_t address, std::uint32_t length, const char16_t* source);
  void ScmWrite(std::uint32_t address, std::span<const std::uint8_t> data, const char16_t* source);
  void ScmVerifyPin(std::span<const std::uint8_t> pin, const char16_t* source);
  void ScmChangePin(std::span<const std::uint8_t> presented, std::span<const std::uint8_t> newPin,
                    const char16_t* source);

 private:
  CPCSCCard_Memory& card_;
};

// The transport a card class picked for its reader: made at connect,
// dropped at disconnect, and made again for a reader renamed in between,
// whose commands are those of its new name.
template <class Transport>
class PickedTransport {
 public:
  using Maker = std::unique_ptr<Transport> (*)(MemoryTransportKind, CPCSCCard_Memory&);
  explicit PickedTransport(Maker make) : make_(make) {}

  void Pick(CPCSCCard_Memory& card, ReaderClass reader) {
    transport_ = make_(MemoryTransportOf(reader), card);
    reader_ = reader;
  }
  void Drop() { transport_.reset(); }
  Transport& For(CPCSCCard_Memory& card, ReaderClass reader) {
    if (!transport_ || reader_ != reader) Pick(card, reader);
    return *transport_;
  }

 private:
  Maker make_;
  std::unique_ptr<Transport> transport_;
  ReaderClass reader_;
};

// A vendor library's answer to a PIN call: its wrong-PIN and blocked-PIN
// results become coded errors 11 and 12 from `source`, anything else
// nonzero the library's own error.
void CheckOmnikeyPinResult(std::uint32_t result, const char16_t* source);
void CheckScmPinResult(std::uint32_t result, const char16_t* source);

inline std::uint32_t SizeOf(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes.size());
}

}  // namespace pcsc1c
