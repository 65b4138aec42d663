#pragma once
// The wire form between the winscard.dll stand-in (Windows side) and the
// relay process (Linux side, on pcsc-lite), both of them test tools of the
// Windows tests under Wine. Each call is one request frame and one answer
// frame on the calling thread's own loopback connection:
//   frame   = u32 payload length, payload (at most kMaxFrame bytes)
//   hello   = u32 kHello, the token as a text; the first frame of every
//             connection, answered by a u32 0, or refused by closing
//   request = u32 operation, its arguments
//   answer  = u32 PC/SC result, the outputs (present only on success)
// Numbers are little-endian; texts are UTF-8 and, like byte strings, are a
// u32 length followed by the bytes. Both ends decode with Reader, which
// stops at the first field that does not fit, so neither trusts the other,
// and receive with FrameReceiver, which takes memory only for bytes that
// came.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pcsc1c::relay {

// The longest APDU exchange either stack takes (extended APDUs and more).
inline constexpr std::uint32_t kMaxBuffer = 65548;
// Room for the longest request (a transmit of kMaxBuffer bytes with its
// fields) and the longest answer.
inline constexpr std::uint32_t kMaxFrame = 72 * 1024;
inline constexpr std::uint32_t kMaxAtr = 36;
inline constexpr std::uint32_t kMaxReaderStates = 64;
// pcsc-lite's own bound on a reader name is 128 bytes.
inline constexpr std::uint32_t kMaxReaderName = 256;

// The token: random text the test that starts both ends puts into their
// environment. The relay serves no connection that does not bring it.
inline constexpr char kTokenVariable[] = "PCSC1C_RELAY_TOKEN";
inline constexpr std::size_t kMinToken = 32;
inline constexpr std::uint32_t kMaxToken = 256;
inline constexpr std::uint32_t kHello = 0x4F4C4548;  // "HELO"

// Compares in time that depends on the lengths only, so the answer's delay
// tells nothing about how much of a guess was right.
inline bool TokensMatch(std::string_view expected, std::string_view offered) {
  if (expected.size() != offered.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ offered[i]);
  }
  return difference == 0;
}

// A usable token: long enough, within the wire's bound, printable.
inline bool TokenIsUsable(std::string_view token) {
  if (token.size() < kMinToken || token.size() > kMaxToken) return false;
  for (const char c : token) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

enum class Op : std::uint32_t {
  kEstablishContext = 1,
  kReleaseContext,
  kListReaders,
  kGetStatusChange,
  kConnect,
  kStatus,
  kTransmit,
  kControl,
  kBeginTransaction,
  kEndTransaction,
  kDisconnect,
  kCancel,
  kIsValidContext,
};

// Results both stacks share.
inline constexpr std::uint32_t kInternalError = 0x80100001;  // SCARD_F_INTERNAL_ERROR
inline constexpr std::uint32_t kInvalidParameter = 0x80100004;
inline constexpr std::uint32_t kInsufficientBuffer = 0x80100008;
inline constexpr std::uint32_t kCommError = 0x80100013;  // SCARD_F_COMM_ERROR
inline constexpr std::uint32_t kNoService = 0x8010001D;

// The wire carries the Windows values of protocols, control codes and
// card states; the relay turns them into pcsc-lite's.
namespace wire {
inline constexpr std::uint32_t kProtocolRaw = 0x00010000;  // SCARD_PROTOCOL_RAW on Windows
inline constexpr std::uint32_t kLiteProtocolRaw = 0x00000004;
inline constexpr std::uint32_t kDeviceSmartcard = 0x31;  // FILE_DEVICE_SMARTCARD
inline constexpr std::uint32_t kLiteControlBase = 0x42000000;
}  // namespace wire

inline constexpr std::uint32_t ProtocolsToLite(std::uint32_t protocols) {
  return (protocols & wire::kProtocolRaw) != 0
             ? (protocols & ~wire::kProtocolRaw) | wire::kLiteProtocolRaw
             : protocols;
}

inline constexpr std::uint32_t ProtocolsFromLite(std::uint32_t protocols) {
  return (protocols & wire::kLiteProtocolRaw) != 0
             ? (protocols & ~wire::kLiteProtocolRaw) | wire::kProtocolRaw
             : protocols;
}

// Windows builds a reader control code as CTL_CODE(FILE_DEVICE_SMARTCARD,
// function, METHOD_BUFFERED, FILE_ANY_ACCESS); pcsc-lite as 0x42000000 plus
// the function. Codes of any other form are passed as they are.
inline constexpr std::uint32_t ControlCodeToLite(std::uint32_t code) {
  if ((code >> 16) != wire::kDeviceSmartcard || (code & 0x3) != 0) return code;
  return wire::kLiteControlBase + ((code & 0xFFFF) >> 2);
}

// pcsc-lite reports the card state of SCardStatus as bits, Windows as the
// one value of the furthest state reached (SCARD_ABSENT 1 … SCARD_SPECIFIC 6).
inline constexpr std::uint32_t CardStateFromLite(std::uint32_t bits) {
  for (std::uint32_t state = 6; state >= 1; --state) {
    if ((bits & (1u << state)) != 0) return state;
  }
  return 0;  // SCARD_UNKNOWN
}

class Writer {
 public:
  Writer& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& Bytes(const void* data, std::size_t size) {
    U32(static_cast<std::uint32_t>(size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  Writer& Text(const std::string& text) { return Bytes(text.data(), text.size()); }

  // The whole frame, length first.
  std::vector<std::uint8_t> Frame() const {
    std::vector<std::uint8_t> frame;
    frame.reserve(bytes_.size() + 4);
    const auto size = static_cast<std::uint32_t>(bytes_.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    frame.insert(frame.end(), bytes_.begin(), bytes_.end());
    return frame;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

  std::uint32_t U32() {
    std::uint32_t v = 0;
    if (!Take(4)) return 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[i - 4]) << (8 * i);
    return v;
  }
  std::uint64_t U64() {
    std::uint64_t v = 0;
    if (!Take(8)) return 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p_[i - 8]) << (8 * i);
    return v;
  }
  // At most `max` bytes; a longer field fails the whole message.
  std::vector<std::uint8_t> Bytes(std::uint32_t max) {
    const std::uint32_t size = U32();
    if (!ok_ || size > max || !Take(size)) {
      ok_ = false;
      return {};
    }
    return std::vector<std::uint8_t>(p_ - size, p_);
  }
  std::string Text(std::uint32_t max) {
    const std::vector<std::uint8_t> bytes = Bytes(max);
    return std::string(bytes.begin(), bytes.end());
  }

  bool ok() const { return ok_; }
  // Every field read and nothing left over.
  bool Done() const { return ok_ && left_ == 0; }

 private:
  bool Take(std::size_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      return false;
    }
    p_ += n;
    left_ -= n;
    return true;
  }

  const std::uint8_t* p_;
  std::size_t left_;
  bool ok_ = true;
};

// The payload length at the head of a frame; false beyond kMaxFrame.
inline bool FrameLength(const std::uint8_t head[4], std::uint32_t* length) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(head[i]) << (8 * i);
  *length = v;
  return v <= kMaxFrame;
}

// One frame as its bytes arrive: the caller reads into Room() and reports
// what came with Took(). The payload grows a slice at a time, so a peer that
// announces a long frame and sends little holds no more memory than it sent.
class FrameReceiver {
 public:
  static constexpr std::size_t kSlice = 4096;

  std::span<std::uint8_t> Room() {
    if (!haveLength_) return {head_ + headHave_, sizeof head_ - headHave_};
    const std::size_t want = std::min<std::size_t>(length_ - payload_.size(), kSlice);
    const std::size_t have = payload_.size();
    payload_.resize(have + want);
    room_ = want;
    return {payload_.data() + have, want};
  }
  // False when the head announces more than kMaxFrame: the frame is refused.
  bool Took(std::size_t n) {
    if (!haveLength_) {
      headHave_ += n;
      if (headHave_ < sizeof head_) return true;
      haveLength_ = true;
      return FrameLength(head_, &length_);
    }
    payload_.resize(payload_.size() - (room_ - n));
    room_ = 0;
    return true;
  }
  bool Complete() const { return haveLength_ && payload_.size() == length_; }
  // Some of the frame came: a peer that stops here has stalled mid-frame.
  bool Started() const { return headHave_ > 0; }
  const std::vector<std::uint8_t>& payload() const { return payload_; }
  std::size_t held() const { return payload_.capacity(); }

 private:
  std::uint8_t head_[4] = {};
  std::size_t headHave_ = 0;
  bool haveLength_ = false;
  std::uint32_t length_ = 0;
  std::vector<std::uint8_t> payload_;
  std::size_t room_ = 0;
};

}  // namespace pcsc1c::relay
