#pragma once
// "PCSCInfo": readers, card presence, ATRs and state changes.
#include <span>
#include <string>
#include <vector>

#include "addin/component_base.h"
#include "pcsc/info.h"

namespace pcsc1c {

class CPCSCInfo1C final : public CTableComponent<CPCSCInfo1C> {
 public:
  explicit CPCSCInfo1C(PcscEnv env);

  static const ComponentInfo kInfo;
  static const Method kMethodRows[];
  static const std::span<const Method> kMethods;
  static const std::span<const MethodDoc> kMethodDocs;

 private:
  void ListReaders(Args& a);
  void IsCardInserted(Args& a);
  void GetCardATR(Args& a);
  void GetStatusChange(Args& a);
  void GetReaderName(Args& a);

  CPCSCInfo info_;
  std::vector<std::u16string> readers_;  // refilled by every ListReaders
};

}  // namespace pcsc1c
