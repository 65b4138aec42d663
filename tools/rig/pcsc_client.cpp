/*
 * Asks pcscd about readers and cards through libpcsclite, and fixes which socket this process
 * talks to. UseSocket has to run before any of the queries, since the library takes the path from
 * the environment at its first call. Each query opens a context of its own and reports an
 * unreachable service as nullopt, or as a reason to retry, instead of throwing. The chosen path is
 * the only state kept between calls, and a mutex guards it.
 */
#include "rig/pcsc_client.h"

#include <winscard.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "rig/rig_error.h"

namespace pcsc1c::rig {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
// Empty until UseSocket succeeds, then fixed for the life of the process.
std::string g_socket;

// A context for the length of one question, so a pcscd restart between two
// questions never leaves us holding a dead one.
class Context {
 public:
  Context() {
    ok_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &handle_) == SCARD_S_SUCCESS;
  }
  ~Context() {
    if (ok_) SCardReleaseContext(handle_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  bool ok() const { return ok_; }
  SCARDCONTEXT handle() const { return handle_; }

 private:
  SCARDCONTEXT handle_ = 0;
  bool ok_ = false;
};

}  // namespace

void UseSocket(const std::string& path) {
  std::lock_guard lock(g_mutex);
  // Asking again for the same path is fine, so a second rig in this process can share it. A
  // different path throws before the environment is touched.
  if (g_socket == path) return;
  if (!g_socket.empty()) {
    throw RigError("this process already talks to the pcscd on " + g_socket +
                   " (libpcsclite reads PCSCLITE_CSOCK_NAME only once), so it cannot use " + path +
                   ": give every rig in one process the same RigOptions::socket_path");
  }
  // The 1 overwrites a value inherited from the caller's environment, which may name another
  // pcscd.
  setenv("PCSCLITE_CSOCK_NAME", path.c_str(), 1);
  g_socket = path;
}

std::string SocketInUse() {
  std::lock_guard lock(g_mutex);
  return g_socket;
}

std::optional<std::vector<std::string>> ListReaders() {
  Context context;
  if (!context.ok()) return std::nullopt;
  DWORD size = 0;
  // The first call only asks for the buffer size. Readers can come or go before the second, so "no
  // readers" is checked again there; other failures give nullopt, and the caller can ask again.
  LONG rv = SCardListReaders(context.handle(), nullptr, nullptr, &size);
  if (rv == SCARD_E_NO_READERS_AVAILABLE) return std::vector<std::string>{};
  if (rv != SCARD_S_SUCCESS) return std::nullopt;
  std::string buffer(size, '\0');
  rv = SCardListReaders(context.handle(), nullptr, buffer.data(), &size);
  if (rv == SCARD_E_NO_READERS_AVAILABLE) return std::vector<std::string>{};
  if (rv != SCARD_S_SUCCESS) return std::nullopt;
  std::vector<std::string> names;
  // The result is a list of NUL-terminated names closed by an empty one. For "A\0B\0\0" start goes
  // 0, 2, 4, and the NUL at 4 ends the loop with A and B.
  for (std::size_t start = 0; start < buffer.size() && buffer[start] != '\0';) {
    const std::size_t end = buffer.find('\0', start);
    names.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::optional<SlotState> ReadSlotState(const std::string& reader) {
  Context context;
  if (!context.ok()) return std::nullopt;
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  // UNAWARE makes the call report the present state at once instead of waiting for a change, so a
  // timeout of 0 is enough.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  if (SCardGetStatusChange(context.handle(), 0, &state, 1) != SCARD_S_SUCCESS) return std::nullopt;
  SlotState slot;
  slot.present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
  slot.atr.assign(state.rgbAtr, state.rgbAtr + state.cbAtr);
  return slot;
}

// Reads the current state first, then sleeps inside pcscd's own change notification, so a change
// between two calls is not lost. A failed call ends the inner loop, and the outer one starts over
// with a new context until the deadline.
bool WaitForPresence(const std::string& reader, bool present, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      Context context;
      if (context.ok()) {
        SCARD_READERSTATE state{};
        state.szReader = reader.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        LONG rv = SCardGetStatusChange(context.handle(), 0, &state, 1);
        while (rv == SCARD_S_SUCCESS || rv == SCARD_E_TIMEOUT) {
          if (rv == SCARD_S_SUCCESS) {
            const bool has_card = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
            if (has_card == present) return true;
            // Handing back the state just seen makes the next call block until something differs
            // from it. CHANGED is a flag of the report, not part of the state.
            state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
          }
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          // The cast drops fractions, so less than one millisecond left counts as timed out.
          if (left.count() <= 0) return false;
          rv = SCardGetStatusChange(context.handle(), static_cast<DWORD>(left.count()), &state, 1);
        }
      }
    }
    // No service yet, or it went away mid-wait: ask again shortly.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace pcsc1c::rig
