#pragma once
// The main of a test binary that runs on one private pcscd with virtual
// readers: the PC/SC client library binds a process to the first socket it
// talks to, so the rig lives as long as the process.
#include <gtest/gtest.h>

#include <cstdio>

#include "rig/rig.h"

namespace pcsc1c::testing {

inline int RunWithRig(int argc, char** argv, const char* config, rig::Rig*& global) {
  ::testing::InitGoogleTest(&argc, argv);
  // gtest_discover_tests lists the tests without running them: no rig then.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  rig::Rig rig(rig::ParseConfig(config));
  try {
    rig.Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "virtual readers did not come up: %s\n", e.what());
    return 1;
  }
  global = &rig;
  const int rc = RUN_ALL_TESTS();
  global = nullptr;
  return rc;
}

}  // namespace pcsc1c::testing
