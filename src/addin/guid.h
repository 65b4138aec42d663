#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace pcsc1c {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::array<std::uint8_t, 8> data4;

  friend bool operator==(const Guid&, const Guid&) = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the registry shows it.
std::u16string GuidToString(const Guid& guid);

}  // namespace pcsc1c
