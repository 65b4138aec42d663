#pragma once
// Plugs a card into one vpcd slot: the card is the TCP client of the port
// the driver listens on, so connecting is inserting and closing is pulling
// the card out. The exchange runs on a thread of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>

#include "vcard/card.h"

namespace pcsc1c::vcard {

class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LinkOptions {
  // The driver writes each frame's length and payload separately; without
  // TCP_NODELAY on our side and TCP_QUICKACK re-armed after every read, each
  // exchange waits out a delayed ACK (about 40 ms) instead of ~0.1 ms. Only a
  // benchmark that shows the difference turns this off.
  bool low_latency = true;
};

class VpcdLink {
 public:
  VpcdLink(std::uint16_t port, std::shared_ptr<Card> card, LinkOptions options = {});
  ~VpcdLink();
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;

  // Connects to 127.0.0.1:port, retrying while nothing listens there yet
  // (pcscd opens the ports only once it runs); throws LinkError when the
  // timeout passes or the link is already up.
  void Insert(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Closes the connection and waits for the thread. Safe to call twice, and
  // after the driver hung up on its own.
  void Remove();

  // True from Insert() until Remove() or until the driver closed the
  // connection (pcscd stopped).
  bool Connected() const { return connected_.load(); }
  std::uint16_t port() const { return port_; }
  const std::shared_ptr<Card>& card() const { return card_; }

 private:
  void Serve();
  bool SendAll(const std::uint8_t* data, std::size_t size);

  std::uint16_t port_;
  std::shared_ptr<Card> card_;
  LinkOptions options_;
  int socket_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::atomic<bool> connected_{false};
};

}  // namespace pcsc1c::vcard
