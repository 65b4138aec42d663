#pragma once
// Questions about readers that need no connection: the reader list, card
// presence, the ATR, and the reader state after a change.
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "pcsc/context.h"

namespace pcsc1c {

class CPCSCInfo : public CPCSCAutoEstablishContext {
 public:
  explicit CPCSCInfo(PcscEnv env);

  // Readers known to the manager whose state is not "ignore", in its order.
  void ListReaders(std::vector<std::u16string>& out);
  DWORD GetStatusChange(const std::u16string& reader, DWORD currentState, DWORD timeoutMs);
  bool IsCardInserted(const std::u16string& reader);
  // Empty when no readable card is present.
  Bytes GetCardATR(const std::u16string& reader);
};

// The reader list of a context: shared with the monitoring worker.
std::vector<std::string> ListReaderNames(const PcscApi& api, SCARDCONTEXT context);

}  // namespace pcsc1c
