#pragma once
// "DataHelper": memory images of numbers and 8-bit text as hexadecimal text.
#include <span>

#include "addin/component_base.h"

namespace pcsc1c {

class CDataHelper final : public CTableComponent<CDataHelper> {
 public:
  CDataHelper();

  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const std::span<const MethodDoc> kMethodDocs;

 private:
  void StringToDouble(Args& args);
  void DoubleToString(Args& args);
  void StringToValue(Args& args);
  void ValueToString(Args& args);
  void StringToHexString(Args& args);
  void HexStringToString(Args& args);
};

}  // namespace pcsc1c
