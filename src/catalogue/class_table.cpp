// The module's catalogue of components: which classes it serves, under
// which identifiers, and how each is made. It names the components, so it
// sits above them with the bindings that serve it.
#include "catalogue/class_table.h"

#include "addin/class_ids.h"
#include "components/factories.h"

namespace pcsc1c {

namespace {
// clang-format off
const ClassEntry kClasses[] = {
  {1, u"AddIn.PCSCInfo", u"AddIn.PCSCInfo.1", u"PCSCInfo Class", u"CPCSCInfo1C", u"IPCSCInfo",
   kCLSID_PCSCInfo, kIID_IPCSCInfo, 105, nullptr, factories::PCSCInfo},
  {2, u"AddIn.PCSCCard", u"AddIn.PCSCCard.1", u"PCSCCard1C Class", u"CPCSCCard1C", u"IPCSCCard",
   kCLSID_PCSCCard, kIID_IPCSCCard, 106, nullptr, factories::PCSCCard},
  {3, u"AddIn.PCSCCard_Memory", u"AddIn.PCSCCard_Memory.1", u"PCSCCard_Memory1C Class",
   u"CPCSCCard_Memory1C", u"IPCSCCard_Memory",
   kCLSID_PCSCCard_Memory, kIID_IPCSCCard_Memory, 107, nullptr, factories::PCSCCard_Memory},
  {4, u"AddIn.PCSCCard_SLE4428", u"AddIn.PCSCCard_SLE4428.1", u"PCSCCard_SLE4428_1C Class",
   u"CPCSCCard_SLE4428_1C", u"IPCSCCard_SLE4428",
   kCLSID_PCSCCard_SLE4428, kIID_IPCSCCard_SLE4428, 108, nullptr, factories::PCSCCard_SLE4428},
  {5, u"AddIn.PCSCCard_SLE4442", u"AddIn.PCSCCard_SLE4442.1", u"PCSCCard_SLE4442_1C Class",
   u"CPCSCCard_SLE4442_1C", u"IPCSCCard_SLE4442",
   kCLSID_PCSCCard_SLE4442, kIID_IPCSCCard_SLE4442, 109, nullptr, factories::PCSCCard_SLE4442},
  {6, u"AddIn.PCSCCard_ACOS", u"AddIn.PCSCCard_ACOS.1", u"PCSCCard_ACOS_1C Class",
   u"CPCSCCard_ACOS_1C", u"IPCSCCard_ACOS",
   kCLSID_PCSCCard_ACOS, kIID_IPCSCCard_ACOS, 110, nullptr, factories::PCSCCard_ACOS},
  {7, u"AddIn.PCSCCard_Mifare", u"AddIn.PCSCCard_Mifare.1", u"PCSCCard_Mifare_1C Class",
   u"CPCSCCard_Mifare_1C", u"IPCSCCard_Mifare",
   kCLSID_PCSCCard_Mifare, kIID_IPCSCCard_Mifare, 111, nullptr, factories::PCSCCard_Mifare},
  {8, u"AddIn.PCSCCard_MifareUL", u"AddIn.PCSCCard_MifareUL.1", u"PCSCCard_MifareUL_1C Class",
   u"CPCSCCard_MifareUL_1C", u"IPCSCCard_MifareUL",
   kCLSID_PCSCCard_MifareUL, kIID_IPCSCCard_MifareUL, 112, u"Apartment", factories::PCSCCard_MifareUL},
  {9, u"AddIn.Crypto", u"AddIn.Crypto.1", u"Crypto1C Class", u"CCrypto1C", u"ICrypto",
   kCLSID_Crypto, kIID_ICrypto, 113, nullptr, factories::Crypto},
  {10, u"AddIn.DataHelper", u"AddIn.DataHelper.1", u"DataHelper Class", u"CDataHelper", u"IDataHelper",
   kCLSID_DataHelper, kIID_IDataHelper, 114, nullptr, factories::DataHelper},
  {11, u"AddIn.PCSCMonitoring", u"AddIn.PCSCMonitoring.1", u"PCSCMonitoring_1C Class",
   u"CPCSCMonitoring_1C", u"IPCSCMonitoring",
   kCLSID_PCSCMonitoring, kIID_IPCSCMonitoring, 115, nullptr, factories::PCSCMonitoring},
  {12, u"AddIn.PCSCCapture", u"AddIn.PCSCCapture.1", u"PCSCCapture_1C Class",
   u"CPCSCCapture_1C", u"IPCSCCapture",
   kCLSID_PCSCCapture, kIID_IPCSCCapture, 116, nullptr, factories::PCSCCapture},
  {13, u"AddIn.PCSCMonitor", u"AddIn.PCSCMonitor.1", u"PCSCMonitor_1C Class",
   u"CPCSCMonitor_1C", u"IPCSCMonitor",
   kCLSID_PCSCMonitor, kIID_IPCSCMonitor, 117, nullptr, factories::PCSCMonitor},
};
// clang-format on
}  // namespace

// The span views a constant array that lives as long as the module, so pointers to its rows stay
// valid and FactoryFor can turn them into positions. Positions start at 0 while the index field
// starts at 1: AddIn.PCSCCard_SLE4442 has index 5 and position 4. Lookups stop at the first match,
// so a new row needs identifiers of its own. The factory list sizes itself from this table, but
// the reference pages do not: a row whose version-independent ProgID has no entry in kSources is
// described there as not implemented, as AddIn.PCSCMonitor is.
std::span<const ClassEntry> ClassTable() { return kClasses; }

}  // namespace pcsc1c
