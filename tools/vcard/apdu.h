#pragma once
// Command APDUs as the emulators see them: header, data and the expected
// response length, decoded from short or extended encodings alike.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vcard/bytes.h"

namespace pcsc1c::vcard {

struct CommandApdu {
  std::uint8_t cla = 0;
  std::uint8_t ins = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  Bytes data;
  // Ne: absent when the command carries no Le; Le 00 decodes to 256
  // (65536 extended), which callers read as "whatever you have".
  std::optional<std::size_t> ne;
  bool extended = false;

  bool WantsAll() const { return ne && (*ne == 256 || *ne == 65536); }
};

// Throws StatusWordError(67 00) for anything that is not one of the four
// cases in either encoding, so a malformed frame reaches the card as a
// wrong-length answer rather than as a half-parsed command.
CommandApdu ParseCommand(const Bytes& raw);

// What a handler returns: the data field plus the status word the boundary
// appends. Most handlers return plain data and succeed.
struct Response {
  Response() = default;
  Response(Bytes d) : data(std::move(d)) {}  // NOLINT: plain data means 90 00
  Response(Bytes d, std::uint16_t status) : data(std::move(d)), sw(status) {}

  Bytes data;
  std::uint16_t sw = 0x9000;
};

Bytes Serialize(const Response& response);

}  // namespace pcsc1c::vcard
