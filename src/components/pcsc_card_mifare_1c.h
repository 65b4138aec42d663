/*
 * Declares the script-facing side of a Mifare Classic card: static tables for the host, and
 * handlers that work on one owned card object. Loaded keys and the authenticated sector outlive a
 * single call, so the handlers depend on the order in which the script calls them.
 */
#pragma once
// "PCSCCard_Mifare": Mifare Classic 1K and 4K cards on the contactless
// readers, as a thin conversion layer over the Mifare card class.
#include <span>

#include "cards/contactless/mifare_card.h"
#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard_Mifare_1C final : public CCardComponent<CPCSCCard_Mifare_1C> {
 public:
  explicit CPCSCCard_Mifare_1C(PcscEnv env);

  static const ComponentInfo kInfo;
  // 9 common rows and the 25 handlers below.
  static const std::array<Method, 34> kMethodRows;
  static const std::array<Prop, 7> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  // Hands out a mutable reference into the component; it must not be kept after the component is
  // destroyed.
  CPCSCCard_Mifare& card() { return card_; }

  void IsContactlessStorageCardATR(Args& a);
  void CardTypeFromATR(Args& a);
  void GetCardType(Args& a);
  void OverrideCardType(Args& a);
  void GetUID(Args& a);
  void TBlockFromBlock(Args& a);
  void FirstBlockOfSector(Args& a);
  void SectorFromBlock(Args& a);
  void GetSectorCount(Args& a);
  void GetDataBlockCount(Args& a);
  void GetKeySlotCount(Args& a);
  void LoadKey(Args& a);
  void Authenticate(Args& a);
  void ReadBinary(Args& a);
  void UpdateBinary(Args& a);
  void CheckBlockMap(Args& a);
  void ReadBinaryLong(Args& a);
  void WriteBinaryLong(Args& a);
  void ReadTBlock(Args& a);
  void WriteTBlock(Args& a);
  void ReadVBlock(Args& a);
  void WriteVBlock(Args& a);
  void Increment(Args& a);
  void Decrement(Args& a);
  void MakeBinaryCode(Args& a);

 private:
  // Built after the base, which is given a reference to it and may not use it while constructing.
  CPCSCCard_Mifare card_;
};

}  // namespace pcsc1c
