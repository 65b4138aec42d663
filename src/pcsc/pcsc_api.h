#pragma once
// The PC/SC seam: every SCard call of the library goes through one table
// with pcsc-lite's own signatures. Production fills it from pcsc-lite; tests
// hand in a scripted fake whose entries are bound to the fake's own state.
#include <reader.h>
#include <winscard.h>

#include <functional>

#include "common/clock.h"

namespace pcsc1c {

struct PcscApi {
  std::function<decltype(SCardEstablishContext)> EstablishContext;
  std::function<decltype(SCardReleaseContext)> ReleaseContext;
  std::function<decltype(SCardListReaders)> ListReaders;
  std::function<decltype(SCardFreeMemory)> FreeMemory;
  std::function<decltype(SCardGetStatusChange)> GetStatusChange;
  std::function<decltype(SCardConnect)> Connect;
  std::function<decltype(SCardStatus)> Status;
  std::function<decltype(SCardBeginTransaction)> BeginTransaction;
  std::function<decltype(SCardEndTransaction)> EndTransaction;
  std::function<decltype(SCardTransmit)> Transmit;
  std::function<decltype(SCardControl)> Control;
  std::function<decltype(SCardDisconnect)> Disconnect;
  // Ends a status-change wait pending on the context, from another thread.
  std::function<decltype(SCardCancel)> Cancel;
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
