#pragma once
// Running the Windows build under Wine from a test: the shared prefix, the
// tree's programs, and the Linux programs they are compared with.
#include <string>
#include <vector>

#include "process.h"

namespace pcsc1c::testing::wine {

// The Windows tree's bin directory (module, script host, winscard relay).
const std::string& WindowsBin();
// The module as Windows names it in the registry ("Z:\…\pcsc1c.dll").
std::string ModuleWindowsPath();

struct Run {
  // Inside a rig run with the winscard relay in front of its pcscd.
  std::string rigConfig;
  // Extra variables for the Windows program (LANG among them).
  Environment environment;
  // The current folder the program starts in; empty: the test's own.
  std::string directory{};
};

// `program` is a Windows program: a name Wine finds (regsvr32, reg) or a
// full path (one in WindowsBin(), or a copy elsewhere).
ProcessResult RunWindows(const std::string& program, const std::vector<std::string>& args,
                         const Run& run = {});

// The Linux script host, in a rig run of its own when `run` names a config.
ProcessResult RunLinuxHost(const std::vector<std::string>& args, const Run& run = {});
ProcessResult RunWindowsHost(const std::vector<std::string>& args, const Run& run = {});

// The registry keys under HKEY_CLASSES_ROOT, from one `reg export`: key path
// (without the root) to its values by name, "@" for the default.
using Values = std::vector<std::pair<std::string, std::string>>;
struct Key {
  std::string path;
  Values values;
};
std::vector<Key> ExportClassesRoot();

}  // namespace pcsc1c::testing::wine
