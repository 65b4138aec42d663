#pragma once
// What must not outlive a rig whose process is interrupted: pcscd's process
// group, the rig's directory and its socket. Destructors do not run when
// SIGINT or SIGTERM end a process, so a handler does this work instead. It is
// installed only where the signal still has its default action: a program
// that handles the signal itself (pcsc1c-rig does, to shut down in order)
// keeps its handler.
#include <sys/types.h>

#include <string>

namespace pcsc1c::rig::emergency {

// Returns a ticket, or -1 when the table is full (then only the normal
// shutdown path cleans up). `dir` may be empty.
int Register(const std::string& dir, const std::string& file);
void SetProcessGroup(int ticket, pid_t group);
void Unregister(int ticket);

}  // namespace pcsc1c::rig::emergency
