#pragma once
// Questions about readers that need no connection: the reader list, card
// presence, the ATR, and the reader state after a change.
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "pcsc/context.h"

namespace pcsc1c {

// The state of one reader after a status query.
struct StatusQuery {
  DWORD eventState;
  DWORD atrLength;  // as the manager reported it
  Bytes atr;        // what the record really holds of it
};

class CPCSCInfo : public CPCSCAutoEstablishContext {
 public:
  explicit CPCSCInfo(PcscEnv env);

  // Readers known to the manager whose state is not "ignore", in its order.
  void ListReaders(std::vector<std::u16string>& out);
  // The same without a new context when the service went away: for a
  // caller that recovers by its own rules.
  void ListReadersOnce(std::vector<std::u16string>& out);
  DWORD GetStatusChange(const std::u16string& reader, DWORD currentState, DWORD timeoutMs);
  bool IsCardInserted(const std::u16string& reader);
  // Empty when no readable card is present.
  Bytes GetCardATR(const std::u16string& reader);

 private:
  StatusQuery Query(const std::u16string& reader, DWORD currentState, DWORD timeoutMs);
};

// The reader list of a context: shared with the monitoring worker.
std::vector<std::string> ListReaderNames(const PcscApi& api, SCARDCONTEXT context);

}  // namespace pcsc1c
