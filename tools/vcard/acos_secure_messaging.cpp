/*
 * Converts between secured commands and answers and their plain forms, using the session's key and
 * counter. UnwrapCommand collects the data objects, verifies the MAC and only then deciphers;
 * WrapResponse enciphers first and computes the MAC over the finished objects. Each steps the
 * counter once before any cryptography, so both must run in command order, and a command that
 * fails to unwrap has still used up its step.
 */
#include "vcard/acos_secure_messaging.h"

#include <algorithm>
#include <optional>

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

constexpr std::uint8_t kCryptogramTag = 0x87;
constexpr std::uint8_t kLeTag = 0x97;
constexpr std::uint8_t kMacTag = 0x8E;
constexpr std::uint8_t kStatusTag = 0x99;
// Never sent: it puts the command header into every MAC.
constexpr std::uint8_t kHeaderTag = 0x89;
constexpr std::uint8_t kPlainClass = 0x80;
constexpr std::uint16_t kObjectMissing = 0x6987;
constexpr std::uint16_t kObjectWrong = 0x6988;

[[noreturn]] void Wrong() { throw StatusWordError(kObjectWrong); }

// Room for the objects that follow, so appending them never reallocates.
Bytes MacHeader(const CommandApdu& wrapped) {
  Bytes header;
  header.reserve(6 + 2 + 256);
  for (std::uint8_t b :
       {kHeaderTag, std::uint8_t{0x04}, wrapped.cla, wrapped.ins, wrapped.p1, wrapped.p2}) {
    header.push_back(b);
  }
  return header;
}

void Append(Bytes& to, std::uint8_t tag, const Bytes& value) {
  to.push_back(tag);
  to.push_back(static_cast<std::uint8_t>(value.size()));
  to.insert(to.end(), value.begin(), value.end());
}

}  // namespace

CommandApdu UnwrapCommand(const CommandApdu& wrapped, AcosSession& session) {
  session.Step();
  const Bytes& data = wrapped.data;
  Bytes mac_input = MacHeader(wrapped);
  std::optional<Bytes> cryptogram;
  std::optional<std::uint8_t> le;
  std::optional<Bytes> mac;
  std::size_t at = 0;
  while (at < data.size()) {
    // Both length tests subtract from the size rather than add to the position, and they must pass
    // before the iterators below are formed, which would otherwise run past the data.
    if (data.size() - at < 2) Wrong();
    const std::uint8_t tag = data[at];
    const std::size_t length = data[at + 1];
    if (data.size() - at - 2 < length) Wrong();
    const auto value_begin = data.begin() + static_cast<std::ptrdiff_t>(at + 2);
    const Bytes value(value_begin, value_begin + static_cast<std::ptrdiff_t>(length));
    // The MAC closes the command; nothing it does not cover may follow.
    if (mac) Wrong();
    switch (tag) {
      case kCryptogramTag:
        if (cryptogram) Wrong();
        cryptogram = value;
        break;
      case kLeTag:
        if (le || length != 1) Wrong();
        le = value[0];
        break;
      case kMacTag:
        if (length != 4) Wrong();
        mac = value;
        break;
      default: Wrong();
    }
    // The MAC input takes each object exactly as received, tag and length included and in the
    // order sent, since the terminal's MAC depends on those bytes.
    if (tag != kMacTag)
      mac_input.insert(mac_input.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       value_begin + static_cast<std::ptrdiff_t>(length));
    at += 2 + length;
  }
  if (!mac) throw StatusWordError(kObjectMissing);
  const Block expected = session.Mac(mac_input);
  if (!std::equal(mac->begin(), mac->end(), expected.begin())) Wrong();

  CommandApdu plain;
  plain.cla = kPlainClass;
  plain.ins = wrapped.ins;
  plain.p1 = wrapped.p1;
  plain.p2 = wrapped.p2;
  // An expected length of 0 stands for 256, which does not fit in one byte.
  if (le) plain.ne = *le == 0 ? 256 : *le;
  if (cryptogram) {
    // The padding count, then whole blocks.
    if (cryptogram->size() < 9 || (cryptogram->size() - 1) % 8 != 0) Wrong();
    const std::size_t padding = (*cryptogram)[0];
    if (padding > 7) Wrong();
    const Bytes deciphered = session.Decipher(Bytes(cryptogram->begin() + 1, cryptogram->end()));
    // With 16 deciphered bytes and a padding count of 3, the length is 13: byte 13 must be 80 and
    // bytes 14 and 15 zero. A count of 0 means the data filled its blocks and carries no marker.
    const std::size_t length = deciphered.size() - padding;
    if (padding > 0) {
      if (deciphered[length] != 0x80) Wrong();
      if (std::any_of(deciphered.begin() + static_cast<std::ptrdiff_t>(length) + 1,
                      deciphered.end(), [](std::uint8_t b) { return b != 0; })) {
        Wrong();
      }
    }
    plain.data.assign(deciphered.begin(), deciphered.begin() + static_cast<std::ptrdiff_t>(length));
  }
  return plain;
}

// The MAC input starts with the header of the wrapped command, which binds the answer to the
// command it belongs to.
Bytes WrapResponse(const CommandApdu& wrapped, const Response& plain, AcosSession& session) {
  session.Step();
  Response answer = plain;
  // At the limit, 240 bytes encipher to 240, and the objects take 243 + 4 + 6 = 253 bytes. One
  // byte more would pad to 248 and need 261, over the 256 of a short response.
  if (answer.data.size() > kSecureDataLimit) answer = Response({}, sw::kWrongLength);
  Bytes objects;
  if (!answer.data.empty()) {
    const Bytes cryptogram = session.Encipher(answer.data);
    // The count of added bytes goes in front because padding is left out for whole blocks, and the
    // receiver could not tell the two cases apart: 13 data bytes become 16 and give 3.
    Bytes value = {static_cast<std::uint8_t>(cryptogram.size() - answer.data.size())};
    value.insert(value.end(), cryptogram.begin(), cryptogram.end());
    Append(objects, kCryptogramTag, value);
  }
  Append(objects, kStatusTag,
         {static_cast<std::uint8_t>(answer.sw >> 8), static_cast<std::uint8_t>(answer.sw & 0xFF)});
  Bytes mac_input = MacHeader(wrapped);
  mac_input.insert(mac_input.end(), objects.begin(), objects.end());
  const Block mac = session.Mac(mac_input);
  Append(objects, kMacTag, Bytes(mac.begin(), mac.begin() + 4));
  return objects;
}

}  // namespace pcsc1c::vcard
