#pragma once
// Secure messaging of the ACOS card: commands wrapped into an encrypted,
// MAC-protected form and the card's wrapped answers checked and opened,
// both keyed by the session key and chained from the sequence block. Pure
// functions over the state the card object keeps.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cards/acos/acos_commands.h"
#include "common/bytes.h"

namespace pcsc1c {

// The key a mutual authentication yields: DES in the left half, or two-key
// triple DES over both halves.
struct AcosSessionKey {
  AcosBlock left{};
  AcosBlock right{};
  bool tripleDes = false;

  void Transform(AcosBlock& block, bool encrypt) const;
  void Wipe() noexcept;
};

using SequenceBlock = AcosBlock;
// Six zero bytes, then the last two bytes of the card's challenge.
SequenceBlock SequenceFromChallenge(std::span<const std::uint8_t, 8> challenge);
// One step of the 16-bit counter in bytes 6-7; a carry out of byte 6 is lost.
void AdvanceSequence(SequenceBlock& sequence);

// CBC under the session key from the sequence block; a trailing partial
// block is padded with 80 00 .. and processed as one more block.
Bytes SmCipher(const AcosSessionKey& key, const SequenceBlock& sequence,
               std::span<const std::uint8_t> data, bool encrypt);
// CBC-MAC under the session key from the sequence block, padded the same way.
AcosBlock SmMac(const AcosSessionKey& key, const SequenceBlock& sequence,
                std::span<const std::uint8_t> data);

// The shape a command must have to be wrapped: 5 to 245 bytes, and a data
// command's Lc equal to its data length. Raises coded error 0 otherwise.
void CheckWrappable(std::span<const std::uint8_t> command);

struct WrappedCommand {
  Bytes bytes;
  // What the answer's MAC covers besides the answer itself.
  std::array<std::uint8_t, 4> header{};
  std::uint8_t p3 = 0;
};
// Advances the sequence block unless the command goes out unchanged (a
// bare command with P3 = 0).
WrappedCommand WrapCommand(const AcosSessionKey& key, SequenceBlock& sequence,
                           std::span<const std::uint8_t> command);

// The response data and the inner status word out of a wrapped answer
// (status bytes included). Advances the sequence block before checking the
// MAC; malformed objects are coded error 10, a wrong MAC ACOS error 6.
Bytes UnwrapResponse(const AcosSessionKey& key, SequenceBlock& sequence,
                     std::span<const std::uint8_t, 4> header, std::uint8_t p3,
                     std::span<const std::uint8_t> response);

// A tag-length-value object found by walking from the start; the span
// covers the whole object, tag and length included.
std::optional<std::span<const std::uint8_t>> FindTag(std::span<const std::uint8_t> data,
                                                     std::uint8_t tag);

}  // namespace pcsc1c
