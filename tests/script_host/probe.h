#pragma once
// The probe module, its Native API twin, and what every script against
// them shares.
#include <string>

namespace pcsc1c::testing {

inline const std::string kProbe = PCSC1C_PROBE_MODULE;
inline const std::string kNativeProbe = PCSC1C_NATIVE_PROBE_MODULE;
inline const std::string kNew = "p = New(\"AddIn.Probe\");\n";
// Done of every probe raises this on its way out.
inline const std::string kDone = "Event: Probe | Done | \n";

}  // namespace pcsc1c::testing
