#include "addin/args.h"

#include <cmath>
#include <limits>

#include "errors/exceptions.h"

namespace pcsc1c {

void Args::Invalid() const { throw CCodedException(CodedError::InvalidParameter, source_); }

const HostValue& Args::Raw(std::size_t i) const {
  if (i >= params_.size()) Invalid();
  return params_[i];
}

namespace {
[[noreturn]] void Refuse(const char16_t* source) {
  throw CCodedException(CodedError::InvalidParameter, source);
}
}  // namespace

std::int32_t ValueToInt(const HostValue& v, const char16_t* source) {
  switch (v.kind()) {
    case HostValue::Kind::Empty: return 0;
    case HostValue::Kind::Int: return v.AsInt();
    case HostValue::Kind::Double: {
      const double d = v.AsDouble();
      if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<std::int32_t>::min() &&
          d <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(d);
      }
      break;
    }
    case HostValue::Kind::Text: break;
  }
  Refuse(source);
}

double ValueToDouble(const HostValue& v, const char16_t* source) {
  switch (v.kind()) {
    case HostValue::Kind::Empty: return 0.0;
    case HostValue::Kind::Int: return v.AsInt();
    case HostValue::Kind::Double: return v.AsDouble();
    case HostValue::Kind::Text: break;
  }
  Refuse(source);
}

std::u16string ValueToText(const HostValue& v, const char16_t* source) {
  if (v.kind() == HostValue::Kind::Empty) return {};
  if (v.kind() != HostValue::Kind::Text) Refuse(source);
  return v.AsText();
}

std::uint32_t Args::Size(std::size_t i) const {
  const std::int32_t n = Int(i);
  if (n < 0) Invalid();
  return static_cast<std::uint32_t>(n);
}

namespace {
template <typename Field>
Field InField(std::int32_t n, const char16_t* source) {
  if (n < 0 || n > std::numeric_limits<Field>::max()) Refuse(source);
  return static_cast<Field>(n);
}
}  // namespace

std::uint8_t Args::Byte(std::size_t i) const { return InField<std::uint8_t>(Int(i), source_); }

std::uint16_t Args::Word(std::size_t i) const { return InField<std::uint16_t>(Int(i), source_); }

Bytes Args::Hex(std::size_t i, std::ptrdiff_t expected) const {
  const HostValue& v = Raw(i);
  if (v.kind() == HostValue::Kind::Text) return Hex2Bin(v.AsText(), expected);
  return Hex2Bin(Text(i), expected);  // empty decodes to no bytes; numbers are refused
}

bool Args::IsZero(std::size_t i) const {
  const HostValue& v = Raw(i);
  switch (v.kind()) {
    case HostValue::Kind::Empty: return true;
    case HostValue::Kind::Int: return v.AsInt() == 0;
    case HostValue::Kind::Double: return v.AsDouble() == 0.0;
    case HostValue::Kind::Text: return false;
  }
  return false;
}

namespace {
thread_local ScopedWrittenArgs* tWritten = nullptr;
}  // namespace

ScopedWrittenArgs::ScopedWrittenArgs() : previous_(tWritten) { tWritten = this; }

ScopedWrittenArgs::~ScopedWrittenArgs() { tWritten = previous_; }

void Args::Set(std::size_t i, HostValue value) {
  if (i >= params_.size()) Invalid();
  params_[i] = std::move(value);
  if (tWritten != nullptr) tWritten->mask_ |= i < 64 ? std::uint64_t{1} << i : 1u;
}

void Args::SetHex(std::size_t i, const std::uint8_t* data, std::size_t length) {
  Set(i, Bin2Hex(data, length));
}

}  // namespace pcsc1c
