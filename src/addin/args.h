#pragma once
// Reads a call's arguments by index and writes outputs back in place.
// Hosts pass numbers as integers or floats interchangeably, so numeric
// arguments accept either when the value is exact; a value of the wrong kind
// (text for a number, a number for text) raises coded error 0 rather than
// being read as whatever bits it carries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "addin/hex.h"
#include "addin/interfaces.h"
#include "common/bytes.h"

namespace pcsc1c {

// Conversions of one host value, with `source` naming who refuses it.
std::int32_t ValueToInt(const HostValue& v, const char16_t* source);
double ValueToDouble(const HostValue& v, const char16_t* source);
std::u16string ValueToText(const HostValue& v, const char16_t* source);

// The host's truth values: -1 for true, 0 for false.
constexpr std::int32_t TruthValue(bool value) { return value ? -1 : 0; }

// Which elements of the calls on this thread the methods wrote, for as long
// as it lives: a binding hands back only those to its host, without
// comparing copies of every argument.
class ScopedWrittenArgs {
 public:
  ScopedWrittenArgs();
  ~ScopedWrittenArgs();
  ScopedWrittenArgs(const ScopedWrittenArgs&) = delete;
  ScopedWrittenArgs& operator=(const ScopedWrittenArgs&) = delete;

  // Bit i: element i was written; bit 0 also stands for any past the 64th.
  std::uint64_t mask() const { return mask_; }

 private:
  friend class Args;
  std::uint64_t mask_ = 0;
  ScopedWrittenArgs* previous_;
};

class Args {
 public:
  Args(ParamArray params, const char16_t* source) : params_(params), source_(source) {}

  std::size_t size() const { return params_.size(); }
  const HostValue& Raw(std::size_t i) const;

  std::int32_t Int(std::size_t i) const { return ValueToInt(Raw(i), source_); }
  double Double(std::size_t i) const { return ValueToDouble(Raw(i), source_); }
  std::u16string Text(std::size_t i) const { return ValueToText(Raw(i), source_); }
  // A count or length: an integer that must not be negative.
  std::uint32_t Size(std::size_t i) const;
  // Hexadecimal text decoded with Hex2Bin.
  Bytes Hex(std::size_t i, std::ptrdiff_t expected = kAnyLength) const;
  // A number for a card field of 8 or 16 bits: 0-255 or 0-65535, anything
  // else refused. Cut to the field, the script's 256 would be byte 0 and
  // its -224 byte 32, and the card would act on a byte nobody named.
  std::uint8_t Byte(std::size_t i) const;
  std::uint16_t Word(std::size_t i) const;
  // A 32-bit field takes the integer's bits: a negative length or offset is
  // simply far too large, and the operation's own range check refuses it.
  std::uint32_t U32(std::size_t i) const { return static_cast<std::uint32_t>(Int(i)); }
  // True only for the integer -1.
  bool Flag(std::size_t i) const { return Int(i) == -1; }
  // Whether the incoming value carries a zero payload (empty or the number 0).
  bool IsZero(std::size_t i) const;

  void Set(std::size_t i, HostValue value);
  void SetHex(std::size_t i, const std::uint8_t* data, std::size_t length);
  void SetHex(std::size_t i, const Bytes& data) { SetHex(i, data.data(), data.size()); }

  // The method's result; a method that completes returns 1 unless it says otherwise.
  void SetResult(HostValue value) { result_ = std::move(value); }
  const HostValue& Result() const { return result_; }

 private:
  [[noreturn]] void Invalid() const;

  ParamArray params_;
  const char16_t* source_;
  HostValue result_{1};
};

}  // namespace pcsc1c
