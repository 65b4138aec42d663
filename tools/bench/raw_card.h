#pragma once
// The raw side of a benchmark ratio: one card connected straight through
// pcsc-lite, beside the component, with nothing of the library in between.
#include <winscard.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pcsc1c::bench {

class RawCard {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // A benchmark cannot run without its card, so a failure ends the program.
  explicit RawCard(const char* reader, DWORD protocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1) {
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_) != SCARD_S_SUCCESS ||
        SCardConnect(context_, reader, SCARD_SHARE_SHARED, protocols, &card_, &protocol_) !=
            SCARD_S_SUCCESS) {
      std::fprintf(stderr, "raw connect to %s failed\n", reader);
      std::exit(1);
    }
  }
  ~RawCard() {
    SCardDisconnect(card_, SCARD_LEAVE_CARD);
    SCardReleaseContext(context_);
  }
  RawCard(const RawCard&) = delete;
  RawCard& operator=(const RawCard&) = delete;

  // The whole answer, status bytes included; empty when PC/SC failed.
  Bytes Transmit(const Bytes& apdu) const {
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    std::uint8_t response[262];
    DWORD length = sizeof response;
    if (SCardTransmit(card_, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, response,
                      &length) != SCARD_S_SUCCESS) {
      return {};
    }
    return Bytes(response, response + length);
  }
  // A transaction around a run of exchanges, as the component holds one
  // around each long operation.
  bool Begin() const { return SCardBeginTransaction(card_) == SCARD_S_SUCCESS; }
  bool End() const { return SCardEndTransaction(card_, SCARD_LEAVE_CARD) == SCARD_S_SUCCESS; }
  // False unless the card answered 90 00.
  bool Succeeds(const Bytes& apdu) const {
    const Bytes r = Transmit(apdu);
    return r.size() >= 2 && r[r.size() - 2] == 0x90 && r[r.size() - 1] == 0x00;
  }

 private:
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  DWORD protocol_ = 0;
};

}  // namespace pcsc1c::bench
