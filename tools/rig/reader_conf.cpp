/*
 * Writes the reader configuration pcscd loads and makes the driver copies it refers to. Both
 * overwrite results of an earlier run, so they can be repeated in the same directory, and both
 * throw RigError when they fail.
 */
#include "rig/reader_conf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "rig/rig_error.h"

namespace pcsc1c::rig {

std::string ReaderConfText(const std::vector<ReaderEntry>& entries) {
  std::string text;
  for (const auto& e : entries) {
    const std::string port = std::to_string(e.port);
    text += "FRIENDLYNAME \"" + e.name + "\"\n";
    // The port appears twice, after the colon here and as CHANNELID below, and both must agree.
    text += "DEVICENAME   /dev/null:" + port + "\n";
    text += "LIBPATH      " + e.driver + "\n";
    text += "CHANNELID    " + port + "\n\n";
  }
  return text;
}

void WriteReaderConf(const std::string& conf_dir, const std::vector<ReaderEntry>& entries) {
  std::error_code error;
  std::filesystem::create_directories(conf_dir, error);
  if (error) throw RigError("cannot create " + conf_dir + ": " + error.message());
  // The temporary sits outside the conf dir: pcscd would parse it too.
  const std::string final_path = conf_dir + "/readers.conf";
  // For "/tmp/r/conf" this is "/tmp/r/conf.readers.conf.tmp", a sibling in the same parent, so the
  // rename normally stays within one file system.
  const std::string temporary = conf_dir + ".readers.conf.tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << ReaderConfText(entries);
    // Flushing here brings out write errors, such as a full disk, before the old file is replaced.
    if (!out.flush()) throw RigError("cannot write " + temporary);
  }
  std::filesystem::rename(temporary, final_path, error);
  if (error) throw RigError("cannot write " + final_path + ": " + error.message());
}

void CopyDriver(const std::string& from, const std::string& to) {
  std::error_code error;
  // An error here is not tested by itself: without the directory copy_file fails too, and its
  // error is the one reported.
  std::filesystem::create_directories(std::filesystem::path(to).parent_path(), error);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    throw RigError("cannot copy the vpcd driver " + from + " to " + to + ": " + error.message() +
                   " (is vsmartcard-vpcd installed?)");
  }
}

}  // namespace pcsc1c::rig
