#pragma once
// The conf dir the private pcscd reads. pcscd parses every file in that dir
// and adds readers in file order, so all entries go into one file: then the
// reader list comes out in config order, whatever order the file system
// returns directory entries in.
#include <cstdint>
#include <string>
#include <vector>

namespace pcsc1c::rig {

struct ReaderEntry {
  std::string name;
  std::uint16_t port = 0;  // slot 0; slot 1 is port + 1
  std::string driver;      // this entry's own copy of the vpcd driver
};

std::string ReaderConfText(const std::vector<ReaderEntry>& entries);

// Writes CONF_DIR/readers.conf (replacing an older one atomically).
void WriteReaderConf(const std::string& conf_dir, const std::vector<ReaderEntry>& entries);

// The vpcd driver keeps its slots in static variables, so two entries that
// load the same file share (and break) each other's sockets: each entry gets
// a copy under a name of its own.
void CopyDriver(const std::string& from, const std::string& to);

}  // namespace pcsc1c::rig
