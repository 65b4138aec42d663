#pragma once
// The rig's command language, the same on stdin and on the control socket:
// one command per line, words split as in the config file, answered by zero
// or more lines of output and then "ok" or "error: MESSAGE".
//
//   insert SLOT [TYPE [KEY=VALUE...]]   TYPE defaults to generic
//   remove SLOT
//   restart-pcscd | stop-pcscd | start-pcscd
//   status            pcscd state and pid, socket, one line per slot
//   apdus SLOT        what reached the card: "> COMMAND" / "< RESPONSE"
//   types             card types the rig can insert
//   quit
//
// SLOT is pcscd's reader name (quoted: "ACS ACR38U-CCID 00 00") or its index.
#include <string>
#include <vector>

#include "rig/rig.h"

namespace pcsc1c::rig {

struct Reply {
  bool ok = true;
  std::vector<std::string> lines;
  std::string error;
  bool quit = false;
};

Reply RunCommand(Rig& rig, const std::string& line);
// Lines, then "ok" or "error: ..."; newline-terminated.
std::string FormatReply(const Reply& reply);
// True for the line that closes a reply.
bool IsFinalLine(const std::string& line);

}  // namespace pcsc1c::rig
