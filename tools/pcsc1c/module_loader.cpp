/*
 * Turns an interface identifier into text for the trace: the interfaces known here get their
 * symbolic names, and any other identifier is written as a braced hexadecimal GUID.
 */
#include "module_loader.h"

#include <cstdio>

namespace pcsc1c::script {

std::string IidName(const Guid& iid) {
  if (iid == kIID_IUnknown) return "IID_IUnknown";
  if (iid == kIID_IInitDone) return "IID_IInitDone";
  if (iid == kIID_ILanguageExtender) return "IID_ILanguageExtender";
  if (iid == kIID_IAsyncEvent) return "IID_IAsyncEvent";
  if (iid == kIID_IClassFactory) return "IID_IClassFactory";
  // The braced form takes 38 characters and a terminator, so it fits.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(iid.data1), iid.data2, iid.data3, iid.data4[0], iid.data4[1],
                iid.data4[2], iid.data4[3], iid.data4[4], iid.data4[5], iid.data4[6], iid.data4[7]);
  return buffer;
}

}  // namespace pcsc1c::script
