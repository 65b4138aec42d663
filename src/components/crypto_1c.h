#pragma once
// "Crypto": DES, triple DES, CBC, CBC-MACs and MD5 over hexadecimal text.
#include <cstddef>
#include <span>

#include "addin/component_base.h"

namespace pcsc1c {

class CCrypto1C final : public CTableComponent<CCrypto1C> {
 public:
  CCrypto1C();

  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const MethodDoc kMethodDocRows[];
  static const std::span<const MethodDoc> kMethodDocs;

 private:
  // Key lengths 8, 16 and 24 select DES, two-key and three-key triple DES.
  template <std::size_t KeyLength>
  void Block(Args& args);
  template <std::size_t KeyLength>
  void Cbc(Args& args);
  template <std::size_t KeyLength>
  void Mac(Args& args);
  template <std::size_t KeyLength>
  void MacEx(Args& args);
  void Md5(Args& args);
};

}  // namespace pcsc1c
