/*
 * Wraps plain commands for secure messaging and checks and opens the answers, using single or
 * two-key triple DES as the session key says. The sequence block is the starting chain for both
 * cipher and MAC. It advances once when a command is wrapped and once when its answer is opened,
 * so calls must follow the order of the exchange. UnwrapResponse also needs the header and P3 that
 * WrapCommand returned.
 */
#include "cards/acos/acos_secure_messaging.h"

#include <algorithm>

#include "cards/acos/acos_errors.h"
#include "common/wipe.h"
#include "crypto/crypto.h"
#include "errors/exceptions.h"

namespace pcsc1c {

namespace {

constexpr std::uint8_t kSmClass = 0x8C;
constexpr std::uint8_t kTagCryptogram = 0x87;
constexpr std::uint8_t kTagLe = 0x97;
constexpr std::uint8_t kTagMac = 0x8E;
constexpr std::uint8_t kTagStatus = 0x99;
constexpr std::uint8_t kTagHeader = 0x89;
constexpr std::size_t kSentMacSize = 4;
constexpr std::size_t kMinCommand = 5;
// Five header bytes and 240 of data. Their cryptogram object takes 243 bytes and the MAC object 6,
// so the new length of 249 still fits one byte.
constexpr std::size_t kMaxCommand = 245;

[[noreturn]] void Raise(CodedError e) { throw CCodedException(e, kAcosSource); }

// The last partial block with the 80 00 .. padding; none when the data
// ends on a block boundary.
std::optional<AcosBlock> PaddedTail(std::span<const std::uint8_t> data) {
  const std::size_t rest = data.size() % kAcosBlockSize;
  if (rest == 0) return std::nullopt;
  AcosBlock tail{};
  std::copy(data.end() - static_cast<std::ptrdiff_t>(rest), data.end(), tail.begin());
  // `rest` is 1 to 7, so the marker fits. Three data bytes become those three, 80 and four zeros.
  tail[rest] = 0x80;
  return tail;
}

// `chain` carries over from one call to the next, which lets SmCipher handle the whole blocks and
// the padded tail in two calls.
void Cbc(const AcosSessionKey& key, std::uint8_t* chain, const std::uint8_t* in, std::size_t n,
         std::uint8_t* out, bool encrypt) {
  if (key.tripleDes) {
    crypto::Des2CbcCrypt(key.left.data(), key.right.data(), chain, in, n, out, encrypt);
  } else {
    crypto::DesCbcCrypt(key.left.data(), chain, in, n, out, encrypt);
  }
}

void Mac(const AcosSessionKey& key, const std::uint8_t* in, std::size_t n, std::uint8_t* chain) {
  if (key.tripleDes) {
    crypto::Des2Mac(key.left.data(), key.right.data(), in, n, chain);
  } else {
    crypto::DesMac(key.left.data(), in, n, chain);
  }
}

void Append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes MacHeader(std::span<const std::uint8_t, 4> header) {
  Bytes in{kTagHeader, 4};
  Append(in, header);
  return in;
}

// The object `tag` with exactly `length` value bytes, or coded error 10.
std::span<const std::uint8_t> Required(std::span<const std::uint8_t> objects, std::uint8_t tag,
                                       std::size_t length) {
  // The span found includes the tag and length bytes, hence the 2; callers read the value from
  // index 2.
  const auto found = FindTag(objects, tag);
  if (!found || found->size() != length + 2) Raise(CodedError::UnexpectedResponse);
  return *found;
}

}  // namespace

// Transforms one block in place, without chaining or a sequence.
void AcosSessionKey::Transform(AcosBlock& block, bool encrypt) const {
  if (tripleDes) {
    crypto::Des2Block(left.data(), right.data(), block.data(), encrypt);
  } else {
    crypto::DesBlock(left.data(), block.data(), encrypt);
  }
}

void AcosSessionKey::Wipe() noexcept {
  WipeBytes(left);
  WipeBytes(right);
  tripleDes = false;
}

// A challenge ending in 12 34 gives six zero bytes and then 12 34.
SequenceBlock SequenceFromChallenge(std::span<const std::uint8_t, 8> challenge) {
  SequenceBlock s{};
  s[6] = challenge[6];
  s[7] = challenge[7];
  return s;
}

// The counter is big-endian in the last two bytes: 00 FF becomes 01 00. FF FF wraps to 00 00 with
// no carry into byte 5.
void AdvanceSequence(SequenceBlock& sequence) {
  const auto counter = static_cast<std::uint16_t>((sequence[6] << 8 | sequence[7]) + 1);
  sequence[6] = static_cast<std::uint8_t>(counter >> 8);
  sequence[7] = static_cast<std::uint8_t>(counter);
}

// Works on a copy of the sequence, so the same value can serve the MAC afterwards. Encrypting 20
// bytes gives 24: 16 directly and a padded tail of 4. UnwrapResponse passes whole blocks, so
// decryption adds no tail.
Bytes SmCipher(const AcosSessionKey& key, const SequenceBlock& sequence,
               std::span<const std::uint8_t> data, bool encrypt) {
  AcosBlock chain = sequence;
  const std::size_t whole = data.size() / kAcosBlockSize * kAcosBlockSize;
  Bytes out(whole);
  Cbc(key, chain.data(), data.data(), whole, out.data(), encrypt);
  if (auto tail = PaddedTail(data)) {
    AcosBlock block{};
    Cbc(key, chain.data(), tail->data(), kAcosBlockSize, block.data(), encrypt);
    out.insert(out.end(), block.begin(), block.end());
    WipeBytes(*tail);
  }
  return out;
}

// Padding is added only to a partial last block, and the final chain value is the MAC. Callers
// send or compare its first four bytes.
AcosBlock SmMac(const AcosSessionKey& key, const SequenceBlock& sequence,
                std::span<const std::uint8_t> data) {
  AcosBlock chain = sequence;
  const std::size_t whole = data.size() / kAcosBlockSize * kAcosBlockSize;
  Mac(key, data.data(), whole, chain.data());
  if (auto tail = PaddedTail(data)) Mac(key, tail->data(), kAcosBlockSize, chain.data());
  return chain;
}

void CheckWrappable(std::span<const std::uint8_t> command) {
  if (command.size() < kMinCommand || command.size() > kMaxCommand) {
    Raise(CodedError::InvalidParameter);
  }
  // A trailing Le after the data is not part of the wrapped form.
  if (command.size() > kMinCommand && command[4] != command.size() - kMinCommand) {
    Raise(CodedError::InvalidParameter);
  }
}

WrappedCommand WrapCommand(const AcosSessionKey& key, SequenceBlock& sequence,
                           std::span<const std::uint8_t> command) {
  CheckWrappable(command);
  WrappedCommand w;
  std::copy_n(command.begin(), 4, w.header.begin());
  w.header[0] = kSmClass;
  w.p3 = command[4];
  // With neither data nor an expected length there is nothing to wrap. The bytes go out unchanged,
  // class included, and the sequence stays put; UnwrapResponse mirrors this for a bare two-byte
  // status.
  if (command.size() == kMinCommand && w.p3 == 0) {
    w.bytes.assign(command.begin(), command.end());
    return w;
  }
  // Advanced before the cipher and the MAC, so both start from the new value.
  AdvanceSequence(sequence);
  Bytes body;
  if (command.size() == kMinCommand) {
    body = {kTagLe, 1, w.p3};
  } else {
    const auto data = command.subspan(kMinCommand);
    // The padding count travels in clear before the cryptogram and counts in the object's length:
    // 20 data bytes give 4, and 16 give 0.
    const auto padding = static_cast<std::uint8_t>((8 - data.size() % 8) % 8);
    Bytes cryptogram = SmCipher(key, sequence, data, true);
    body = {kTagCryptogram, static_cast<std::uint8_t>(cryptogram.size() + 1), padding};
    Append(body, cryptogram);
  }
  // The MAC covers the header with its replaced class byte, so UnwrapResponse must be given
  // `w.header` and not the caller's original.
  Bytes macInput = MacHeader(w.header);
  Append(macInput, body);
  const AcosBlock mac = SmMac(key, sequence, macInput);

  w.bytes.assign(w.header.begin(), w.header.end());
  // For 20 data bytes the body is 3 + 24 = 27 and the new P3 is 33.
  w.bytes.push_back(static_cast<std::uint8_t>(body.size() + 2 + kSentMacSize));
  Append(w.bytes, body);
  w.bytes.push_back(kTagMac);
  w.bytes.push_back(kSentMacSize);
  w.bytes.insert(w.bytes.end(), mac.begin(), mac.begin() + kSentMacSize);
  return w;
}

// The structure is checked first, then the sequence advances, and the MAC is verified before
// anything is decrypted. A malformed answer therefore throws with the sequence unchanged, a MAC
// mismatch with it already advanced.
Bytes UnwrapResponse(const AcosSessionKey& key, SequenceBlock& sequence,
                     std::span<const std::uint8_t, 4> header, std::uint8_t p3,
                     std::span<const std::uint8_t> response) {
  if (p3 == 0 && response.size() == 2) return Bytes(response.begin(), response.end());
  if (response.size() < 2) Raise(CodedError::UnexpectedResponse);
  const auto objects = response.first(response.size() - 2);
  const auto status = Required(objects, kTagStatus, 2);
  const auto mac = Required(objects, kTagMac, kSentMacSize);
  const auto cryptogram = FindTag(objects, kTagCryptogram);
  if (cryptogram) {
    const std::size_t length = cryptogram->size() - 2;
    // The value is one padding count and at least one cipher block, so 9, 17 or 25 bytes pass and
    // 16 does not.
    if (length < 9 || length % 8 != 1) Raise(CodedError::UnexpectedResponse);
  }
  AdvanceSequence(sequence);

  Bytes macInput = MacHeader(header);
  if (cryptogram) Append(macInput, *cryptogram);
  Append(macInput, status);
  const AcosBlock expected = SmMac(key, sequence, macInput);
  if (!std::equal(expected.begin(), expected.begin() + kSentMacSize, mac.begin() + 2)) {
    throw CACOSException(AcosError::SecureMessagingMacMismatch, kAcosSource);
  }
  Bytes result;
  if (cryptogram) {
    const std::uint8_t padding = (*cryptogram)[2];
    result = SmCipher(key, sequence, cryptogram->subspan(3), false);
    // 24 decrypted bytes with a count of 4 leave 20. The count is capped at the size, so the
    // subtraction cannot wrap.
    result.resize(result.size() - std::min<std::size_t>(padding, result.size()));
  }
  // The status comes from the object the MAC covers, not from the two bytes that end the raw
  // answer.
  result.push_back(status[2]);
  result.push_back(status[3]);
  return result;
}

// Returns the first matching object with its tag and length bytes. Lengths are single bytes, and
// an object that would run past the end stops the search. `at` never exceeds the size, so the
// subtraction cannot wrap.
std::optional<std::span<const std::uint8_t>> FindTag(std::span<const std::uint8_t> data,
                                                     std::uint8_t tag) {
  std::size_t at = 0;
  while (data.size() - at >= 2) {
    const std::size_t whole = std::size_t{data[at + 1]} + 2;
    if (whole > data.size() - at) break;
    if (data[at] == tag) return data.subspan(at, whole);
    at += whole;
  }
  return std::nullopt;
}

}  // namespace pcsc1c
