#pragma once
// "PCSCCard": any card through a raw connection.
#include <span>

#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard1C final : public CCardComponent<CPCSCCard1C> {
 public:
  explicit CPCSCCard1C(PcscEnv env);

  static const ComponentInfo kInfo;
  static const std::array<Method, 9> kMethodRows;
  static const std::array<Prop, 7> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  CPCSCCard& card() { return card_; }

 private:
  // Owned here; the base holds a reference to it.
  CPCSCCard card_;
};

}  // namespace pcsc1c
