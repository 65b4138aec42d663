#pragma once
// The one way an emulator command says "no": throw StatusWordError anywhere
// below the dispatch boundary, and the boundary turns it into SW1 SW2. Handlers
// then read as straight-line code with no error plumbing.
#include <cstdint>
#include <stdexcept>

namespace pcsc1c::vcard {

namespace sw {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
inline constexpr std::uint16_t kFunctionNotSupported = 0x6A81;
inline constexpr std::uint16_t kFileNotFound = 0x6A82;
inline constexpr std::uint16_t kIncorrectP1P2 = 0x6A86;
inline constexpr std::uint16_t kInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kClaNotSupported = 0x6E00;
inline constexpr std::uint16_t kNoPreciseDiagnosis = 0x6F00;
// 6C XX: the command would succeed with Le = XX.
inline constexpr std::uint16_t WrongLe(std::uint8_t exact) { return 0x6C00 | exact; }
}  // namespace sw

class StatusWordError : public std::runtime_error {
 public:
  explicit StatusWordError(std::uint16_t sw);
  std::uint16_t sw() const { return sw_; }

 private:
  std::uint16_t sw_;
};

}  // namespace pcsc1c::vcard
