#pragma once
// The PC/SC calls the stand-in vendor libraries make. They go to the
// system's PC/SC service; unit tests put a scripted card in its place.
#include <winscard.h>

#include <functional>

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
