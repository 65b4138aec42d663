#pragma once
// `pcsc1c-rig up` and `pcsc1c-rig run`: bring a rig up, serve commands from
// stdin (up only) and DIR/control until `quit`, a signal, or (run) the end of
// the program run under it; then take everything down again.
#include <string>
#include <vector>

namespace pcsc1c::rig {

struct ServeOptions {
  std::string config_path;  // empty: DefaultConfig()
  std::string dir;          // empty: a temporary one, removed at the end
  bool debug = false;
  // run: the program to start once the rig is up, with PCSCLITE_CSOCK_NAME
  // and PCSC1C_RIG_DIR in its environment. Empty: up.
  std::vector<std::string> command;
};

// The process exit code: 0, 1 when the rig failed, or the program's own.
int Serve(const ServeOptions& options);

}  // namespace pcsc1c::rig
