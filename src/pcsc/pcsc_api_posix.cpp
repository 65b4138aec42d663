/*
 * Binds the function table to pcsc-lite and pairs it with the system clock.
 */
#include "pcsc/pcsc_api.h"

namespace pcsc1c {

// Built once, on first use, and then shared. The started-event entries stay empty, which makes
// WaitForPCSC poll.
const PcscApi& SystemPcscApi() {
  static const PcscApi api = [] {
    PcscApi a;
    a.EstablishContext = SCardEstablishContext;
    a.ReleaseContext = SCardReleaseContext;
    a.ListReaders = SCardListReaders;
    a.FreeMemory = SCardFreeMemory;
    a.GetStatusChange = SCardGetStatusChange;
    a.Connect = SCardConnect;
    a.Status = SCardStatus;
    a.BeginTransaction = SCardBeginTransaction;
    a.EndTransaction = SCardEndTransaction;
    a.Transmit = SCardTransmit;
    a.Control = SCardControl;
    a.Disconnect = SCardDisconnect;
    a.Cancel = SCardCancel;
    a.pciT0 = SCARD_PCI_T0;
    a.pciT1 = SCARD_PCI_T1;
    a.pciRaw = SCARD_PCI_RAW;
    return a;
  }();
  return api;
}

PcscEnv SystemPcscEnv() { return {&SystemPcscApi(), &SystemClock()}; }

}  // namespace pcsc1c
