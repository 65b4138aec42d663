#pragma once
// Plain libpcsclite calls as any client of the rig makes them, kept apart
// from the rig's own helpers so the tests check pcscd, not the rig's view.
#include <winscard.h>

#include <string>
#include <vector>

#include "vcard/bytes.h"

namespace pcsc1c::rig::testing {

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  LONG established() const { return established_; }
  SCARDCONTEXT context() const { return context_; }

  std::vector<std::string> Readers() const;
  // dwEventState and ATR after a zero-timeout look.
  struct State {
    DWORD flags = 0;
    vcard::Bytes atr;
  };
  State StateOf(const std::string& reader) const;

 private:
  SCARDCONTEXT context_ = 0;
  LONG established_;
};

// A connected card handle; Transmit() returns the response APDU.
class Connection {
 public:
  Connection(const Client& client, const std::string& reader);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  LONG connected() const { return connected_; }
  vcard::Bytes Transmit(const vcard::Bytes& command) const;

 private:
  SCARDHANDLE card_ = 0;
  DWORD protocol_ = 0;
  LONG connected_;
};

}  // namespace pcsc1c::rig::testing
