#pragma once
// The PC/SC calls the stand-in vendor libraries make. They go to the
// system's PC/SC service; unit tests put a scripted card in its place.
#include <winscard.h>

#include <functional>

// The longest ATR, as pcsc-lite names it; Windows calls it SCARD_ATR_LENGTH.
#ifndef MAX_ATR_SIZE
#define MAX_ATR_SIZE SCARD_ATR_LENGTH
#endif

namespace pcsc1c::vendor {

struct PcscCalls {
  std::function<decltype(SCardConnect)> Connect;
  std::function<decltype(SCardStatus)> Status;
  std::function<decltype(SCardTransmit)> Transmit;
  std::function<decltype(SCardDisconnect)> Disconnect;
};

// The calls in use; the system's until a test replaces them.
PcscCalls& Pcsc();

}  // namespace pcsc1c::vendor
