#pragma once
// The rig's private directory. Parallel test runs each get their own, so
// nothing one rig writes (conf dir, driver copies, socket) is seen by another.
#include <string>

namespace pcsc1c::rig {

// Creates $TMPDIR/pcsc1c-rig-XXXXXX (or under /tmp); throws RigError.
std::string MakeTempDir();
// Best effort: a leftover file must not turn a clean shutdown into a crash.
void RemoveTree(const std::string& path);

}  // namespace pcsc1c::rig
