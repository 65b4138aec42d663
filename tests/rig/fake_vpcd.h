#pragma once
// The driver's side of a vpcd slot, for testing the card's side without
// pcscd: a listener on a loopback port that writes frames the way the
// driver does, length and payload in two separate writes.
#include <cstdint>
#include <optional>

#include "vcard/bytes.h"

namespace pcsc1c::vcard::testing {

class FakeVpcd {
 public:
  FakeVpcd();  // listens on a free port
  explicit FakeVpcd(std::uint16_t port);
  ~FakeVpcd();
  FakeVpcd(const FakeVpcd&) = delete;
  FakeVpcd& operator=(const FakeVpcd&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits up to 5 s for the card to connect.
  bool Accept();
  void Send(const Bytes& payload);
  // The payload of the next frame, or nullopt on EOF or after 5 s.
  std::optional<Bytes> Receive();
  // What the driver does when pcscd shuts it down.
  void Hangup();

 private:
  void Listen(std::uint16_t port);

  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace pcsc1c::vcard::testing
