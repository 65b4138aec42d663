/*
 * Wraps a memory card object as a host component that adds one method of its own, the card kind,
 * to the common card methods.
 */
#pragma once
// "PCSCCard_Memory": a contact memory card of any kind, and what kind it is.
#include <span>

#include "cards/memory/memory_card.h"
#include "components/card_component.h"

namespace pcsc1c {

class CPCSCCard_Memory1C final : public CCardComponent<CPCSCCard_Memory1C> {
 public:
  explicit CPCSCCard_Memory1C(PcscEnv env);
  // Takes the vendor libraries from the caller; the other constructor delegates here with
  // MemoryCardLibraries::Installed().
  CPCSCCard_Memory1C(PcscEnv env, MemoryCardLibraries libraries);

  static const ComponentInfo kInfo;
  static const std::array<Method, 10> kMethodRows;
  static const std::array<Prop, 7> kPropRows;
  static const std::span<const Method> kMethods;
  static const std::span<const Prop> kProps;
  static const std::span<const MethodDoc> kMethodDocs;
  static const std::span<const PropDoc> kPropDocs;

  CPCSCCard_Memory& card() { return card_; }

  void GetMemoryCardType(Args& a);

 private:
  CPCSCCard_Memory card_;
};

}  // namespace pcsc1c
