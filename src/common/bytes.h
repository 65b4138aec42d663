#pragma once
#include <cstdint>
#include <vector>

namespace pcsc1c {

using Bytes = std::vector<std::uint8_t>;

}  // namespace pcsc1c
