/*
 * Decodes command frames into a CommandApdu and encodes a Response back into bytes. The count of
 * bytes after the four-byte header, together with the fifth byte, selects the short or extended
 * form. Every length is checked against the frame size before data is copied.
 */
#include "vcard/apdu.h"

#include "vcard/status_word.h"

namespace pcsc1c::vcard {
namespace {

[[noreturn]] void Malformed() { throw StatusWordError(sw::kWrongLength); }

std::size_t ShortNe(std::uint8_t le) { return le == 0 ? 256 : le; }
std::size_t ExtendedNe(std::uint8_t hi, std::uint8_t lo) {
  const std::size_t n = static_cast<std::size_t>(hi) << 8 | lo;
  return n == 0 ? 65536 : n;
}

}  // namespace

CommandApdu ParseCommand(const Bytes& raw) {
  if (raw.size() < 4) Malformed();
  CommandApdu apdu;
  apdu.cla = raw[0];
  apdu.ins = raw[1];
  apdu.p1 = raw[2];
  apdu.p2 = raw[3];
  const std::size_t body = raw.size() - 4;
  if (body == 0) return apdu;
  // A lone fifth byte is Le, not Lc, even when it is 00.
  if (body == 1) {
    apdu.ne = ShortNe(raw[4]);
    return apdu;
  }
  if (raw[4] != 0) {
    const std::size_t lc = raw[4];
    // With Lc 03 the body is 4 bytes, or 5 with a trailing Le; other sizes contradict Lc.
    if (body != 1 + lc && body != 2 + lc) Malformed();
    apdu.data.assign(raw.begin() + 5, raw.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
    if (body == 2 + lc) apdu.ne = ShortNe(raw.back());
    return apdu;
  }
  // A leading 00 with more bytes behind it opens the extended encoding.
  apdu.extended = true;
  if (body == 3) {
    apdu.ne = ExtendedNe(raw[5], raw[6]);
    return apdu;
  }
  if (body < 3) Malformed();
  const std::size_t lc = static_cast<std::size_t>(raw[5]) << 8 | raw[6];
  // Lc 00 00 is refused, since a command without data uses the shorter form handled above.
  if (lc == 0 || (body != 3 + lc && body != 5 + lc)) Malformed();
  apdu.data.assign(raw.begin() + 7, raw.begin() + 7 + static_cast<std::ptrdiff_t>(lc));
  if (body == 5 + lc) apdu.ne = ExtendedNe(raw[raw.size() - 2], raw.back());
  return apdu;
}

Bytes Serialize(const Response& response) {
  Bytes out = response.data;
  out.push_back(static_cast<std::uint8_t>(response.sw >> 8));
  out.push_back(static_cast<std::uint8_t>(response.sw & 0xFF));
  return out;
}

}  // namespace pcsc1c::vcard
