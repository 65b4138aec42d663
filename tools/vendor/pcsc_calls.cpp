/*
 * Keeps one shared, replaceable table of PC/SC calls, built on first use.
 */
#include "vendor/pcsc_calls.h"

namespace pcsc1c::vendor {

PcscCalls& Pcsc() {
  static PcscCalls calls{SCardConnect, SCardStatus, SCardTransmit, SCardDisconnect};
  return calls;
}

}  // namespace pcsc1c::vendor
