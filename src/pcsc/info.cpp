/*
 * Answers reader questions by asking the resource manager for the reader list and for reader
 * states. Single-reader questions go through Query to QueryState and pick what they need from its
 * result, while listing asks for all states in one call. The public calls other than
 * ListReadersOnce run under WithLiveContext, so they survive one service restart.
 */
#include "pcsc/info.h"

#include <cstring>

#include "common/atr.h"
#include "common/utf.h"
#include "errors/checks.h"
#include "pcsc/reader_name.h"

namespace pcsc1c {

namespace {
constexpr char16_t kSource[] = u"PCSCInfo";

StatusQuery QueryState(const PcscApi& api, SCARDCONTEXT context, const std::string& name,
                       DWORD currentState, DWORD timeoutMs) {
  SCARD_READERSTATE state{};
  state.szReader = name.c_str();
  state.dwCurrentState = currentState;
  CheckSCardResult(api.GetStatusChange(context, timeoutMs, &state, 1));
  // The reported length is returned unclamped beside the bytes, so a caller can tell when the two
  // disagree.
  const std::size_t atrLength = std::min<std::size_t>(state.cbAtr, sizeof state.rgbAtr);
  return {state.dwEventState, state.cbAtr, Bytes(state.rgbAtr, state.rgbAtr + atrLength)};
}
}  // namespace

std::vector<std::string> ListReaderNames(const PcscApi& api, SCARDCONTEXT context) {
  char* buffer = nullptr;
  // SCARD_AUTOALLOCATE makes the manager allocate the list and write its address through the
  // casted pointer; length then becomes the list's size.
  DWORD length = SCARD_AUTOALLOCATE;
  CheckSCardResult(api.ListReaders(context, nullptr, reinterpret_cast<char*>(&buffer), &length));
  std::vector<std::string> names;
  // The manager's buffer is freed whatever happens while it is split.
  struct Free {
    const PcscApi& api;
    SCARDCONTEXT context;
    char* buffer;
    ~Free() {
      if (buffer) api.FreeMemory(context, buffer);
    }
  } release{api, context, buffer};
  if (buffer == nullptr) return names;
  const char* end = buffer + length;
  // The list is a run of null-terminated names closed by an empty one: "A\0B\0\0" has length 5,
  // gives A and B, and stops at offset 4. The bound on end also stops a list without that last
  // null.
  for (const char* p = buffer; p < end && *p != '\0';) {
    const std::size_t n = strnlen(p, static_cast<std::size_t>(end - p));
    names.emplace_back(p, n);
    p += n + 1;
  }
  return names;
}

CPCSCInfo::CPCSCInfo(PcscEnv env)
    : CPCSCAutoEstablishContext(env, kDefaultServiceWaitMs, kUserScope) {}

StatusQuery CPCSCInfo::Query(const std::u16string& reader, DWORD currentState, DWORD timeoutMs) {
  const std::string name = PcscReaderName(reader, kSource);
  return WithLiveContext(
      [&] { return QueryState(api(), context_, name, currentState, timeoutMs); });
}

void CPCSCInfo::ListReaders(std::vector<std::u16string>& out) {
  // A second attempt starts by clearing the list, so names from a broken first one are not
  // doubled.
  WithLiveContext([&] { ListReadersOnce(out); });
}

void CPCSCInfo::ListReadersOnce(std::vector<std::u16string>& out) {
  out.clear();
  const std::vector<std::string> names = ListReaderNames(api(), context_);
  if (names.empty()) return;
  std::vector<SCARD_READERSTATE> states(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    states[i].szReader = names[i].c_str();
    states[i].dwCurrentState = SCARD_STATE_UNAWARE;
  }
  // Zero timeout with the unaware state returns the present states at once instead of waiting for
  // a change. The name pointers in the records need names to stay unchanged until then.
  CheckSCardResult(
      api().GetStatusChange(context_, 0, states.data(), static_cast<DWORD>(states.size())));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((states[i].dwEventState & scard::kStateIgnore) == 0) out.push_back(Utf8ToUtf16(names[i]));
  }
}

DWORD CPCSCInfo::GetStatusChange(const std::u16string& reader, DWORD currentState,
                                 DWORD timeoutMs) {
  return Query(reader, currentState, timeoutMs).eventState;
}

bool CPCSCInfo::IsCardInserted(const std::u16string& reader) {
  // A mute card counts as inserted here, although GetCardATR returns nothing for it.
  return (GetStatusChange(reader, SCARD_STATE_UNAWARE, 0) & scard::kStatePresent) != 0;
}

Bytes CPCSCInfo::GetCardATR(const std::u16string& reader) {
  StatusQuery q = Query(reader, SCARD_STATE_UNAWARE, 0);
  // The reported length is tested, not the size of the clamped copy, so an oversized ATR gives an
  // empty result rather than a cut one.
  const bool readable = (q.eventState & scard::kStatePresent) != 0 &&
                        (q.eventState & scard::kStateMute) == 0 && q.atrLength <= kAtrSize;
  return readable ? std::move(q.atr) : Bytes{};
}

}  // namespace pcsc1c
