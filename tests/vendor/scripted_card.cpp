/*
 * Swaps the shared PC/SC call table for lambdas that play back a script: connects hand out the
 * card's handle, and each transmit is recorded, then failed on request or matched with the next
 * exchange and answered from it. The constructor saves the table and the destructor restores it,
 * so overlapping cards must end in reverse order. The lambdas capture the object's address and
 * must not run after it is gone.
 */
#include "vendor/scripted_card.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/hex.h"

namespace pcsc1c::testing {

namespace {

// The round trip through bytes drops the spaces a script may hold.
std::string Normal(const std::string& hex) { return ToHex(FromHex(hex)); }

SCARDHANDLE FreshHandle() {
  static SCARDHANDLE last = 0x5C000;
  return ++last;
}

}  // namespace

ScriptedCard::ScriptedCard(std::string atrHex)
    : saved_(vendor::Pcsc()), atr_(FromHex(atrHex)), handle_(FreshHandle()) {
  vendor::PcscCalls& calls = vendor::Pcsc();
  calls.Connect = [this](SCARDCONTEXT, LPCSTR reader, DWORD, DWORD, LPSCARDHANDLE card,
                         LPDWORD protocol) -> LONG {
    readers_.emplace_back(reader);
    *card = handle_;
    *protocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
  };
  calls.Status = [this](SCARDHANDLE, LPSTR, LPDWORD, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                        LPDWORD atrLength) -> LONG {
    *state = SCARD_SPECIFIC;
    *protocol = SCARD_PROTOCOL_T1;
    // A null buffer asks for the length alone.
    if (atr != nullptr) {
      if (*atrLength < atr_.size()) return SCARD_E_INSUFFICIENT_BUFFER;
      std::copy(atr_.begin(), atr_.end(), atr);
    }
    *atrLength = static_cast<DWORD>(atr_.size());
    return SCARD_S_SUCCESS;
  };
  calls.Transmit = [this](SCARDHANDLE, const SCARD_IO_REQUEST* pci, LPCBYTE command,
                          DWORD commandLength, SCARD_IO_REQUEST*, LPBYTE answer,
                          LPDWORD answerLength) -> LONG {
    EXPECT_EQ(pci, SCARD_PCI_T1);
    sent_.push_back(ToHex(command, commandLength));
    if (failure_ != SCARD_S_SUCCESS) {
      // The injected failure clears itself and leaves next_ alone, so the scripted exchange stays
      // due for a retry.
      return std::exchange(failure_, SCARD_S_SUCCESS);
    }
    if (next_ == script_.size()) {
      ADD_FAILURE() << "unscripted command " << sent_.back();
      return SCARD_E_PROTO_MISMATCH;
    }
    // Advancing first means a mismatched command still uses up its exchange.
    const Exchange& expected = script_[next_++];
    EXPECT_EQ(sent_.back(), Normal(expected.command)) << "exchange " << next_;
    const std::vector<std::uint8_t> bytes = FromHex(expected.answer);
    if (*answerLength < bytes.size()) return SCARD_E_INSUFFICIENT_BUFFER;
    std::copy(bytes.begin(), bytes.end(), answer);
    *answerLength = static_cast<DWORD>(bytes.size());
    return SCARD_S_SUCCESS;
  };
  calls.Disconnect = [this](SCARDHANDLE card, DWORD disposition) -> LONG {
    disconnects_.emplace_back(card, disposition);
    return SCARD_S_SUCCESS;
  };
}

ScriptedCard::~ScriptedCard() { vendor::Pcsc() = saved_; }

void ScriptedCard::Expect(std::vector<Exchange> exchanges) {
  script_.insert(script_.end(), exchanges.begin(), exchanges.end());
}

}  // namespace pcsc1c::testing
