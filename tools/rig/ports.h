#pragma once
// TCP ports for vpcd slots. Each reader entry needs a pair (port, port+1),
// and rigs of parallel test runs must not pick the same ones, so pairs are
// drawn at random below the kernel's ephemeral range (where outgoing
// connections would take them back) and probed by binding.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcsc1c::rig {

// Base ports of `count` pairs, all distinct and free when probed. Another
// process may still take one before pcscd binds it; the rig notices a
// reader missing from pcscd's list and asks again.
std::vector<std::uint16_t> PickPortPairs(std::size_t count);

bool PortFree(std::uint16_t port);

}  // namespace pcsc1c::rig
