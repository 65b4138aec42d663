#pragma once
// A PC/SC card for the stand-in vendor libraries: the commands they must
// send, in order, each with the answer the reader gives.
#include <winscard.h>

#include <string>
#include <utility>
#include <vector>

#include "vendor/pcsc_calls.h"

namespace pcsc1c::testing {

struct Exchange {
  // Hex, spaces allowed.
  std::string command;
  std::string answer;
};

class ScriptedCard {
 public:
  // Takes the place of the system's PC/SC calls for the object's lifetime.
  explicit ScriptedCard(std::string atrHex = "3B04A2131091");
  ~ScriptedCard();
  ScriptedCard(const ScriptedCard&) = delete;
  ScriptedCard& operator=(const ScriptedCard&) = delete;

  // Appends exchanges the card expects after those already scripted.
  void Expect(std::vector<Exchange> exchanges);
  // The next exchange fails in PC/SC with `result`.
  void FailNextTransmit(LONG result) { failure_ = result; }
  // What connects hand out; each card has a handle of its own, as the
  // libraries remember what they saw per handle.
  SCARDHANDLE handle() const { return handle_; }

  // The commands sent, in hex without spaces.
  const std::vector<std::string>& sent() const { return sent_; }
  // Every exchange scripted was sent.
  bool Done() const { return next_ == script_.size(); }
  const std::vector<std::pair<SCARDHANDLE, DWORD>>& disconnects() const { return disconnects_; }
  const std::vector<std::string>& connectedReaders() const { return readers_; }

 private:
  vendor::PcscCalls saved_;
  std::vector<std::uint8_t> atr_;
  std::vector<Exchange> script_;
  std::size_t next_ = 0;
  LONG failure_ = SCARD_S_SUCCESS;
  SCARDHANDLE handle_;
  std::vector<std::string> sent_;
  std::vector<std::pair<SCARDHANDLE, DWORD>> disconnects_;
  std::vector<std::string> readers_;
};

}  // namespace pcsc1c::testing
