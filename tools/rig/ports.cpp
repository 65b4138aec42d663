/*
 * Finds TCP ports for vpcd by drawing random even numbers and test-binding both ports of each
 * pair. The probe sockets are closed again, so nothing is reserved and a port can be taken before
 * its real user binds it.
 */
#include "rig/ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "rig/rig_error.h"

namespace pcsc1c::rig {
namespace {

constexpr std::uint16_t kLowest = 10000;

// Falls back to 32768 when the file cannot be read or its lower bound is 11000 or less, which
// would leave too little room above kLowest.
std::uint16_t EphemeralLow() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  if (in >> low && low > kLowest + 1000 && low <= 65535) return static_cast<std::uint16_t>(low);
  return 32768;
}

}  // namespace

bool PortFree(std::uint16_t port) {
  // vpcd binds the wildcard address, so that is what has to be free.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

std::vector<std::uint16_t> PickPortPairs(std::size_t count) {
  // For a lower bound of 32768, high is 32766. The draw is then 5000 to 16383, doubled to bases
  // 10000 to 32766, so the last port of a pair is at most 32767.
  const std::uint16_t high = EphemeralLow() - 2;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<unsigned> pick(kLowest / 2, high / 2);
  std::vector<std::uint16_t> bases;
  std::set<std::uint16_t> taken;
  for (int tries = 0; bases.size() < count; ++tries) {
    // The limit covers the whole call, successful draws included, not each pair.
    if (tries > 1000) throw RigError("found no free TCP port pair for vpcd");
    // Even bases keep pairs from overlapping: two different bases are at least 2 apart, so
    // checking the base alone is enough.
    const auto base = static_cast<std::uint16_t>(pick(random) * 2);
    if (taken.count(base) || !PortFree(base) || !PortFree(base + 1)) continue;
    taken.insert(base);
    bases.push_back(base);
  }
  return bases;
}

}  // namespace pcsc1c::rig
