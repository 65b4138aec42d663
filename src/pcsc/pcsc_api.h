#pragma once
// The PC/SC seam: every SCard call of the library goes through one table
// with pcsc-lite's own signatures. Production fills it from pcsc-lite; tests
// hand in a scripted fake whose entries are bound to the fake's own state.
#include <winscard.h>
#if !defined(_WIN32)
// pcsc-lite keeps the reader control codes apart; WinSCard's header has them.
#include <reader.h>
#endif

#include <functional>

#include "common/clock.h"

namespace pcsc1c {

// The signature of a resource-manager function without its calling
// convention, which the 32-bit Windows API makes part of the type.
template <class F>
struct PlainSignature;
template <class R, class... A>
struct PlainSignature<R(A...)> {
  using type = R(A...);
};
#if defined(_WIN32) && defined(__i386__)
template <class R, class... A>
struct PlainSignature<R __stdcall(A...)> {
  using type = R(A...);
};
#endif
template <class F>
using PcscFn = typename PlainSignature<F>::type;

enum class StartedEventWait { kSignalled, kTimedOut, kFailed };

struct PcscApi {
  std::function<PcscFn<decltype(SCardEstablishContext)>> EstablishContext;
  std::function<PcscFn<decltype(SCardReleaseContext)>> ReleaseContext;
  std::function<PcscFn<decltype(SCardListReaders)>> ListReaders;
  std::function<PcscFn<decltype(SCardFreeMemory)>> FreeMemory;
  std::function<PcscFn<decltype(SCardGetStatusChange)>> GetStatusChange;
  std::function<PcscFn<decltype(SCardConnect)>> Connect;
  std::function<PcscFn<decltype(SCardStatus)>> Status;
  std::function<PcscFn<decltype(SCardBeginTransaction)>> BeginTransaction;
  std::function<PcscFn<decltype(SCardEndTransaction)>> EndTransaction;
  std::function<PcscFn<decltype(SCardTransmit)>> Transmit;
  std::function<PcscFn<decltype(SCardControl)>> Control;
  std::function<PcscFn<decltype(SCardDisconnect)>> Disconnect;
  // Ends a status-change wait pending on the context, from another thread.
  std::function<PcscFn<decltype(SCardCancel)>> Cancel;
  // The service-started event, offered only by the Windows resource
  // manager; where these are empty, waiting for the service is polling.
  // AccessStartedEvent gives the event (null when it has none),
  // ReleaseStartedEvent gives it back, and WaitStartedEvent waits on it for
  // up to the given time (kInfinite: without limit).
  std::function<void*()> AccessStartedEvent;
  std::function<void()> ReleaseStartedEvent;
  std::function<StartedEventWait(void* event, std::uint32_t waitMs)> WaitStartedEvent;
  // Whether the process runs in a terminal-services session other than the
  // console, where the started event does not tell about this session's
  // service; empty: never.
  std::function<bool()> IsRemoteSession;
  // The protocols' send headers.
  const SCARD_IO_REQUEST* pciT0 = nullptr;
  const SCARD_IO_REQUEST* pciT1 = nullptr;
  const SCARD_IO_REQUEST* pciRaw = nullptr;
};

// What a PC/SC object needs from the platform.
struct PcscEnv {
  const PcscApi* api;
  IClock* clock;
};

const PcscApi& SystemPcscApi();
PcscEnv SystemPcscEnv();

// Result and state values the library relies on, as 32-bit numbers.
namespace scard {
inline constexpr std::uint32_t kCancelled = 0x80100002;
inline constexpr std::uint32_t kInvalidHandle = 0x80100003;
inline constexpr std::uint32_t kTimeout = 0x8010000A;
inline constexpr std::uint32_t kUnknownReader = 0x80100009;
inline constexpr std::uint32_t kNoService = 0x8010001D;
inline constexpr std::uint32_t kServiceStopped = 0x8010001E;
inline constexpr std::uint32_t kNoReaders = 0x8010002E;
inline constexpr DWORD kStateIgnore = 0x0001;
inline constexpr DWORD kStateChanged = 0x0002;
inline constexpr DWORD kStatePresent = 0x0020;
inline constexpr DWORD kStateMute = 0x0200;
inline constexpr DWORD kInfinite = 0xFFFFFFFF;
}  // namespace scard

// Results after which a context or card handle is dead because the service
// that issued it went away: a stopped or restarted service, or a handle the
// new service instance never issued.
inline bool DiedWithService(std::uint32_t code) {
  return code == scard::kNoService || code == scard::kServiceStopped ||
         code == scard::kInvalidHandle;
}

// PC/SC results are 32-bit codes; pcsc-lite hands them out as wider LONGs.
inline std::uint32_t ResultCode(LONG result) { return static_cast<std::uint32_t>(result); }

}  // namespace pcsc1c
