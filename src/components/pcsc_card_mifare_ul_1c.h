/*
 * Declares the script-facing side of a Mifare Ultralight card, with handlers for single pages and
 * for mapped runs of pages over one owned card object.
 */
#pragma once
// "PCSCCard_MifareUL": Mifare Ultralight pages on the contactless readers.
#include <span>

#include "cards/contactless/mifare_ul_card.h"
#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard_MifareUL_1C final : public CCardComponent<CPCSCCard_MifareUL_1C> {
 public:
  explicit CPCSCCard_MifareUL_1C(PcscEnv env);

  static const ComponentInfo kInfo;
  // 9 common rows and the 10 handlers below; this number and the one at the definition must change
  // together.
  static const std::array<Method, 19> kMethodRows;
  static const std::array<Prop, 7> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  CPCSCCard_MifareUL& card() { return card_; }

  void IsContactlessStorageCardATR(Args& a);
  void CardTypeFromATR(Args& a);
  void GetCardType(Args& a);
  void OverrideCardType(Args& a);
  void GetUID(Args& a);
  void ReadBinary(Args& a);
  void UpdateBinary(Args& a);
  void ReadBinaryLong(Args& a);
  void WriteBinaryLong(Args& a);
  void CheckPageMap(Args& a);

 private:
  // Destroyed before the base, so the base's destructor must not reach for it.
  CPCSCCard_MifareUL card_;
};

}  // namespace pcsc1c
