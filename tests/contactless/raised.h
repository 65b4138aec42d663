#pragma once
// What a call raised, as one comparable text: "coded 7 from PCSCCard_Mifare",
// "storage 5 from ...", "mifare 1 from ...", or "nothing".
#include <string>

#include "cards/contactless/contactless_errors.h"
#include "common/utf.h"

namespace pcsc1c::testing {

template <typename F>
std::string Raised(F&& call) {
  try {
    call();
    return "nothing";
  } catch (const CPCSC20CLException& e) {
    return "storage " + std::to_string(e.GetFamilyCode()) + " from " + Utf16ToUtf8(e.GetSource());
  } catch (const CMifareException& e) {
    return "mifare " + std::to_string(e.GetFamilyCode()) + " from " + Utf16ToUtf8(e.GetSource());
  } catch (const CCodedException& e) {
    return "coded " + std::to_string(e.GetLibraryCode()) + " from " + Utf16ToUtf8(e.GetSource());
  }
}

}  // namespace pcsc1c::testing
