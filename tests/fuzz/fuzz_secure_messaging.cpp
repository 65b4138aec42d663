// A wrapped answer from an ACOS card under secure messaging: its objects
// come from the card, so any bytes must unwrap or be refused, never read
// out of bounds.
#include <algorithm>

#include "cards/acos/acos_secure_messaging.h"
#include "fuzz_input.h"

using namespace pcsc1c;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  AcosSessionKey key;
  const std::span<const std::uint8_t> left = in.Take(8);
  const std::span<const std::uint8_t> right = in.Take(8);
  std::copy(left.begin(), left.end(), key.left.begin());
  std::copy(right.begin(), right.end(), key.right.begin());
  key.tripleDes = (in.U8() & 1) != 0;
  SequenceBlock sequence{};
  const std::span<const std::uint8_t> seq = in.Take(8);
  std::copy(seq.begin(), seq.end(), sequence.begin());
  std::array<std::uint8_t, 4> header{};
  const std::span<const std::uint8_t> head = in.Take(4);
  std::copy(head.begin(), head.end(), header.begin());
  const std::uint8_t p3 = in.U8();
  const std::span<const std::uint8_t> response = in.Rest();

  fuzz::Refusable([&] { UnwrapResponse(key, sequence, header, p3, response); });
  for (const std::uint8_t tag : {std::uint8_t{0x87}, std::uint8_t{0x89}, std::uint8_t{0x8E}}) {
    if (const auto found = FindTag(response, tag)) {
      // A found object lies inside what was searched.
      if (found->data() < response.data() ||
          found->data() + found->size() > response.data() + response.size()) {
        __builtin_trap();
      }
    }
  }
  fuzz::Refusable([&] {
    CheckWrappable(response);
    WrapCommand(key, sequence, response);
  });
  return 0;
}
