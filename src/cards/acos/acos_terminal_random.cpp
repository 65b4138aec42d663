#include "cards/acos/acos_terminal_random.h"

#include <algorithm>

#include "common/wipe.h"
#include "crypto/md5.h"

namespace pcsc1c {

namespace {

std::uint64_t LoadLe64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void StoreLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

AcosBlock TerminalRandomFromEntropy(const TerminalEntropy& e) {
  std::uint64_t seed = e.timestampCounter;
  // The time as the 16 bytes of its eight little-endian fields.
  std::uint8_t time[16];
  for (std::size_t i = 0; i < e.utcTime.size(); ++i) {
    time[2 * i] = static_cast<std::uint8_t>(e.utcTime[i]);
    time[2 * i + 1] = static_cast<std::uint8_t>(e.utcTime[i] >> 8);
  }
  seed ^= LoadLe64(time);
  seed ^= LoadLe64(time + 8);
  seed ^= std::uint64_t{e.processId ^ (e.threadId << 16)};
  seed ^= static_cast<std::uint64_t>(e.seedAddress);
  // The counters above are guessable; the system's source is not.
  seed ^= LoadLe64(e.systemRandom.data());

  std::uint8_t seedBytes[8];
  StoreLe64(seedBytes, seed);
  std::uint8_t digest[crypto::kMd5DigestSize];
  crypto::Md5Digest(seedBytes, sizeof seedBytes, digest);
  AcosBlock random{};
  std::copy_n(digest, random.size(), random.begin());
  WipeBytes(seedBytes);
  WipeBytes(digest);
  return random;
}

AcosBlock MakeTerminalRandom() {
  TerminalEntropy entropy = GatherTerminalEntropy();
  // Where the stack lies differs between runs under address randomisation.
  entropy.seedAddress = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&entropy));
  const AcosBlock random = TerminalRandomFromEntropy(entropy);
  WipeBytes(entropy.systemRandom);
  return random;
}

}  // namespace pcsc1c
