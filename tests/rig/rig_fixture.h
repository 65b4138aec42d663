#pragma once
// A rig of its own for every test of a fixture, started before the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rig/rig.h"

namespace pcsc1c::rig::testing {

class RigFixture : public ::testing::Test {
 protected:
  explicit RigFixture(const char* config) : rig_(ParseConfig(config)) {}

  void SetUp() override {
    // libpcsclite settles on a socket at the process's first call; the rig
    // serves ProcessSocketPath(), so pointing the process there up front is
    // what a test binary does.
    setenv("PCSCLITE_CSOCK_NAME", ProcessSocketPath().c_str(), 1);
    rig_.Start();
  }

  Rig rig_;
};

}  // namespace pcsc1c::rig::testing
