/*
 * Creates the PCSCMonitor object and returns it through its IInitDone base.
 */
#include "components/pcsc_monitor_1c.h"

#include "components/factories.h"

namespace pcsc1c {

IUnknownLike* factories::CreatePCSCMonitor() {
  return static_cast<IInitDone*>(new CPCSCMonitor_1C());
}

}  // namespace pcsc1c
