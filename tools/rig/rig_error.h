#pragma once
#include <stdexcept>

namespace pcsc1c::rig {

// Everything the rig cannot do, worded for the person reading a test log.
class RigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pcsc1c::rig
