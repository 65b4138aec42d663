#pragma once
// The vpcd wire format: a 2-byte big-endian length, then that many payload
// bytes. TCP may cut a frame anywhere (the driver itself sends the length and
// the payload in separate writes), so decoding is incremental.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vcard/bytes.h"

namespace pcsc1c::vcard {

inline constexpr std::size_t kMaxFramePayload = 0xFFFF;

// Throws std::length_error for a payload the length field cannot carry.
Bytes EncodeFrame(const Bytes& payload);

class FrameDecoder {
 public:
  void Feed(const std::uint8_t* data, std::size_t size);
  void Feed(const Bytes& data) { Feed(data.data(), data.size()); }
  // The next complete payload, in arrival order.
  std::optional<Bytes> Next();
  // Bytes received but not yet part of a complete frame.
  std::size_t Pending() const { return buffer_.size() - read_; }

 private:
  Bytes buffer_;
  std::size_t read_ = 0;
};

}  // namespace pcsc1c::vcard
