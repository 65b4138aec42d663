#include <windows.h>
#include <wtsapi32.h>

#include "pcsc/pcsc_api.h"

namespace pcsc1c {

namespace {

// Entry points looked up by name are cast through the plain function type,
// which every function pointer may be converted from and back to.
template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using AccessStartedEventFn = HANDLE(WINAPI*)();
using ReleaseStartedEventFn = void(WINAPI*)();
using QuerySessionFn = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using FreeMemoryFn = void(WINAPI*)(PVOID);
using ActiveConsoleSessionFn = DWORD(WINAPI*)();

constexpr DWORD kCurrentSession = 0xFFFFFFFF;  // WTS_CURRENT_SESSION

// Terminal services may be absent altogether; every step that fails means
// "not remote".
bool IsRemoteSession() {
  HMODULE wts = LoadLibraryW(L"wtsapi32.dll");
  if (wts == nullptr) return false;
  bool remote = false;
  const auto query = Lookup<QuerySessionFn>(wts, "WTSQuerySessionInformationW");
  const auto free = Lookup<FreeMemoryFn>(wts, "WTSFreeMemory");
  LPWSTR buffer = nullptr;
  DWORD size = 0;
  if (query != nullptr && free != nullptr &&
      query(WTS_CURRENT_SERVER_HANDLE, kCurrentSession, WTSSessionId, &buffer, &size) &&
      buffer != nullptr) {
    DWORD session = 0;
    if (size >= sizeof session) CopyMemory(&session, buffer, sizeof session);
    const auto console = Lookup<ActiveConsoleSessionFn>(GetModuleHandleW(L"kernel32.dll"),
                                                        "WTSGetActiveConsoleSessionId");
    remote = console != nullptr ? session != console() : session != 0;
    free(buffer);
  }
  FreeLibrary(wts);
  return remote;
}

StartedEventWait WaitOn(void* event, std::uint32_t waitMs) {
  switch (WaitForSingleObject(static_cast<HANDLE>(event), waitMs)) {
    case WAIT_OBJECT_0: return StartedEventWait::kSignalled;
    case WAIT_TIMEOUT: return StartedEventWait::kTimedOut;
    default: return StartedEventWait::kFailed;
  }
}

}  // namespace

// The module links WinSCard, so the library is loaded with it; the
// service-start functions are optional and taken by name from that copy.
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
    const HMODULE winscard = GetModuleHandleW(L"winscard.dll");
    const auto access = Lookup<AccessStartedEventFn>(winscard, "SCardAccessStartedEvent");
    const auto release = Lookup<ReleaseStartedEventFn>(winscard, "SCardReleaseStartedEvent");
    if (access != nullptr && release != nullptr) {
      a.AccessStartedEvent = [access] { return static_cast<void*>(access()); };
      a.ReleaseStartedEvent = [release] { release(); };
      a.WaitStartedEvent = WaitOn;
      a.IsRemoteSession = IsRemoteSession;
    }
    return a;
  }();
  return api;
}

PcscEnv SystemPcscEnv() { return {&SystemPcscApi(), &SystemClock()}; }

}  // namespace pcsc1c
