#pragma once
// The host's variant, reduced to the kinds this library reads and writes.
#include <cstdint>
#include <string>
#include <variant>

namespace pcsc1c {

class HostValue {
 public:
  enum class Kind { Empty, Int, Text, Double };

  HostValue() = default;
  HostValue(std::int32_t v) : v_(v) {}
  HostValue(std::u16string v) : v_(std::move(v)) {}
  HostValue(const char16_t* v) : v_(std::u16string(v)) {}
  HostValue(double v) : v_(v) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool empty() const { return kind() == Kind::Empty; }
  // Payloads; the caller checks kind() first.
  std::int32_t AsInt() const { return std::get<std::int32_t>(v_); }
  const std::u16string& AsText() const { return std::get<std::u16string>(v_); }
  double AsDouble() const { return std::get<double>(v_); }

  friend bool operator==(const HostValue&, const HostValue&) = default;

 private:
  std::variant<std::monostate, std::int32_t, std::u16string, double> v_;
};

}  // namespace pcsc1c
