#include "host/args.h"

#include <cmath>
#include <limits>

#include "errors/exceptions.h"

namespace pcsc1c {

void Args::Invalid() const { throw CCodedException(0, source_); }

const HostValue& Args::Raw(std::size_t i) const {
  if (i >= params_.size()) Invalid();
  return params_[i];
}

std::int32_t Args::Int(std::size_t i) const {
  const HostValue& v = Raw(i);
  switch (v.kind()) {
    case HostValue::Kind::Empty:
      return 0;
    case HostValue::Kind::Int:
      return v.AsInt();
    case HostValue::Kind::Double: {
      const double d = v.AsDouble();
      if (std::isfinite(d) && d == std::trunc(d) &&
          d >= std::numeric_limits<std::int32_t>::min() &&
          d <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(d);
      }
      Invalid();
    }
    case HostValue::Kind::Text:
      break;
  }
  Invalid();
}

double Args::Double(std::size_t i) const {
  const HostValue& v = Raw(i);
  switch (v.kind()) {
    case HostValue::Kind::Empty:
      return 0.0;
    case HostValue::Kind::Int:
      return v.AsInt();
    case HostValue::Kind::Double:
      return v.AsDouble();
    case HostValue::Kind::Text:
      break;
  }
  Invalid();
}

std::u16string Args::Text(std::size_t i) const {
  const HostValue& v = Raw(i);
  if (v.kind() == HostValue::Kind::Empty) return {};
  if (v.kind() != HostValue::Kind::Text) Invalid();
  return v.AsText();
}

Bytes Args::Hex(std::size_t i, std::ptrdiff_t expected) const {
  const HostValue& v = Raw(i);
  if (v.kind() == HostValue::Kind::Text) return Hex2Bin(v.AsText(), expected);
  return Hex2Bin(Text(i), expected);
}

bool Args::IsZero(std::size_t i) const {
  const HostValue& v = Raw(i);
  switch (v.kind()) {
    case HostValue::Kind::Empty:
      return true;
    case HostValue::Kind::Int:
      return v.AsInt() == 0;
    case HostValue::Kind::Double:
      return v.AsDouble() == 0.0;
    case HostValue::Kind::Text:
      return false;
  }
  return false;
}

void Args::Set(std::size_t i, HostValue value) {
  // Writing never grows the array: with two arguments, index 2 throws.
  if (i >= params_.size()) Invalid();
  params_[i] = std::move(value);
}

void Args::SetHex(std::size_t i, const std::uint8_t* data, std::size_t length) {
  Set(i, Bin2Hex(data, length));
}

}  // namespace pcsc1c
