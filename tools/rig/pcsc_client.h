#pragma once
// The rig's own view through libpcsclite, used to tell when pcscd is ready
// and when it has noticed a card change. libpcsclite reads
// PCSCLITE_CSOCK_NAME once per process, at its first call, and keeps that
// path for good: so the rig points its own process at its socket before any
// call, and every rig in one process has to share one socket path.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pcsc1c::rig {

// Sets PCSCLITE_CSOCK_NAME for this process; throws RigError if the rig
// already pointed the process elsewhere. Call before threads that might
// read the environment start.
void UseSocket(const std::string& path);
// The path UseSocket() settled on, or empty.
std::string SocketInUse();

// The readers pcscd lists, in its order; nullopt while no pcscd answers.
std::optional<std::vector<std::string>> ListReaders();

struct SlotState {
  bool present = false;
  std::vector<std::uint8_t> atr;
};
// nullopt while no pcscd answers or it does not know the reader.
std::optional<SlotState> ReadSlotState(const std::string& reader);

// Waits, through SCardGetStatusChange, until pcscd reports the slot with a
// card (present) or empty; false when the timeout passes first.
bool WaitForPresence(const std::string& reader, bool present, std::chrono::milliseconds timeout);

}  // namespace pcsc1c::rig
