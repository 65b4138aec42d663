/*
 * Presents an ACOS card to a host script as a table of numbered methods and properties. Every
 * handler has the same shape, one Args object for inputs and outputs, so a single row type can
 * point to them all. The card object is a member of the component and lives as long as it does, so
 * what one call leaves in it is there for the next.
 */
#pragma once
// "PCSCCard_ACOS": ACOS2/ACOS3 cards, one host call per card operation.
#include <span>

#include "cards/acos/acos_card.h"
#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard_ACOS_1C final : public CCardComponent<CPCSCCard_ACOS_1C> {
 public:
  explicit CPCSCCard_ACOS_1C(PcscEnv env);

  static const ComponentInfo kInfo;
  // Counts the 9 method rows common to the card components plus the 48 handlers declared below, so
  // a new handler changes this size too.
  static const std::array<Method, 57> kMethodRows;
  // One row more than the 7 common card properties, for the ATRCheckEnforced accessor pair.
  static const std::array<Prop, 8> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  CPCSCCard_ACOS& card() { return card_; }

  void GetVersion(Args& a);
  void IsBuggedACOS3_KcKt(Args& a);
  void GetStage(Args& a);
  void GetSerialNumber(Args& a);
  void ReadManufacturerOptions(Args& a);
  void ReadPersonalizationOptions(Args& a);
  void ReadFileDefinitionBlockEx(Args& a);
  void ReadBinaryFileDefinitionBlock(Args& a);
  void GetMemorySpace(Args& a);
  void SetCardSpeed(Args& a);
  void GetCardSpeed(Args& a);
  void Manufacture(Args& a);
  void Personalize(Args& a);
  void ClearCard(Args& a);
  void GetMaximumFileRecordsCount(Args& a);
  void GetMaximumBinaryFileSize(Args& a);
  void WriteFileDefinitionBlockEx(Args& a);
  void WriteBinaryFileDefinitionBlock(Args& a);
  void ZeroFileDefinitionBlock(Args& a);
  void ZeroAllFileDefinitionBlocksFrom(Args& a);
  void WriteSecurityFile(Args& a);
  void WriteSecurityFile3(Args& a);
  void WriteAccountSecurityFile1(Args& a);
  void WriteAccountSecurityFile3(Args& a);
  void InitAccount(Args& a);
  void Verify(Args& a);
  void ChangePIN(Args& a);
  void MakeBinaryCode(Args& a);
  void MutualAuthenticate1(Args& a);
  void MutualAuthenticate3(Args& a);
  void StartSession(Args& a);
  void GetRndT(Args& a);
  void EncryptWithSessionKey(Args& a);
  void DecryptWithSessionKey(Args& a);
  void SelectFile(Args& a);
  void ReadRecord(Args& a);
  void WriteRecord(Args& a);
  void ReadBinaryFile(Args& a);
  void WriteBinaryFile(Args& a);
  void InquireAccount(Args& a);
  void Credit(Args& a);
  void Debit(Args& a);
  void RevokeDebit(Args& a);
  void SMEnable(Args& a);
  void SMIsEnabled(Args& a);
  void TransmitSM(Args& a);
  void TransmitSMWithCommonSWCheck(Args& a);
  void GetPendingResponse(Args& a);

  HostValue GetATRCheckEnforced();
  void SetATRCheckEnforced(const HostValue& v);

 private:
  // Constructed after the base and destroyed before it, so neither the base's constructor nor its
  // destructor may use the card.
  CPCSCCard_ACOS card_;
};

}  // namespace pcsc1c
