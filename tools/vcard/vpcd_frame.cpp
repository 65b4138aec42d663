/*
 * Puts a two-byte big-endian length before each payload and recovers the payloads from a stream
 * cut at arbitrary points. After each Feed, call Next until it returns nullopt, since one chunk
 * can complete several frames.
 */
#include "vcard/vpcd_frame.h"

#include <stdexcept>
#include <string>

namespace pcsc1c::vcard {

Bytes EncodeFrame(const Bytes& payload) {
  if (payload.size() > kMaxFramePayload) {
    throw std::length_error("vpcd frame payload of " + std::to_string(payload.size()) +
                            " bytes exceeds 65535");
  }
  Bytes frame;
  frame.reserve(payload.size() + 2);
  // A payload of 300 bytes starts with 01 2C.
  frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

void FrameDecoder::Feed(const std::uint8_t* data, std::size_t size) {
  // Drop what was consumed before growing, so a long session does not keep
  // every byte it ever received.
  if (read_ != 0 && read_ == buffer_.size()) {
    buffer_.clear();
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

std::optional<Bytes> FrameDecoder::Next() {
  if (Pending() < 2) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(buffer_[read_]) << 8 | buffer_[read_ + 1];
  // read_ has not moved yet, so the next call reads the same length again once more data is in.
  if (Pending() < 2 + length) return std::nullopt;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(read_ + 2);
  Bytes payload(begin, begin + static_cast<std::ptrdiff_t>(length));
  read_ += 2 + length;
  if (read_ == buffer_.size()) {
    buffer_.clear();
    read_ = 0;
  }
  // A zero-length frame yields an empty payload, which is distinct from nullopt.
  return payload;
}

}  // namespace pcsc1c::vcard
