/*
 * Declares the script-facing side of an SLE4428 card; the presented PIN is connection state, so
 * its methods depend on call order.
 */
#pragma once
// "PCSCCard_SLE4428": SLE4428 cards on the ACS, OMNIKEY and SCM readers.
#include <span>

#include "cards/memory/sle4428_card.h"
#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard_SLE4428_1C final : public CCardComponent<CPCSCCard_SLE4428_1C> {
 public:
  explicit CPCSCCard_SLE4428_1C(PcscEnv env);
  // The library set is passed by value and moved into the card, so the caller keeps no share in
  // this parameter.
  CPCSCCard_SLE4428_1C(PcscEnv env, MemoryCardLibraries libraries);

  static const ComponentInfo kInfo;
  // 9 common rows and the 7 handlers below.
  static const std::array<Method, 16> kMethodRows;
  static const std::array<Prop, 7> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  CPCSCCard_SLE4428& card() { return card_; }

  void GetMemoryCardType(Args& a);
  void PresentPIN(Args& a);
  void WritePIN(Args& a);
  void Read(Args& a);
  void Write(Args& a);
  void IsByteProtected(Args& a);
  void ProtectByte(Args& a);

 private:
  // The base is constructed first and may do no more than store a reference to this member.
  CPCSCCard_SLE4428 card_;
};

}  // namespace pcsc1c
