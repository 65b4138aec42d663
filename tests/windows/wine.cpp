#include "wine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/utf.h"

namespace pcsc1c::testing::wine {

namespace {

const std::string kPrefix = PCSC1C_WINE_PREFIX;
const std::string kRunner = PCSC1C_WINE_RUN;
const std::string kRelay = PCSC1C_RELAY;
const std::string kRig = PCSC1C_RIG;
const std::string kLinuxHost = PCSC1C_HOST;

// A file that cannot be opened reads as empty text and raises no failure, so a run that produced
// no files shows itself only through the launcher's output and exit code.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Files of their own per call, in the prefix's directory.
std::string Scratch() {
  // The process id separates test processes that share the prefix, the counter separates calls
  // within one. The counter is a plain int, so calls must not overlap on two threads; RunLinuxHost
  // does not use it and may run beside a Windows run.
  static int counter = 0;
  return kPrefix + ".run-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

Environment WineEnvironment(const Environment& extra) {
  Environment environment{{"WINEPREFIX", kPrefix},
                          {"WINEDEBUG", "-all"},
                          // Our winscard.dll beside the host before Wine's
                          // own; Wine's for programs elsewhere.
                          {"WINEDLLOVERRIDES", "mscoree=;mshtml=;winedbg.exe=d;winscard=n,b"}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

}  // namespace

const std::string& WindowsBin() {
  static const std::string bin = PCSC1C_WINDOWS_BIN;
  return bin;
}

std::string ModuleWindowsPath() {
  // Wine's drive Z: stands for the Unix root, so /a/bin becomes Z:\a\bin\pcsc1c.dll.
  std::string path = "Z:" + WindowsBin() + "/pcsc1c.dll";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

ProcessResult RunWindows(const std::string& program, const std::vector<std::string>& args,
                         const Run& run) {
  const std::string base = Scratch();
  const bool rig = !run.rigConfig.empty();
  std::vector<std::string> runner;
  // Wine takes the Unix current folder as the program's.
  if (!run.directory.empty()) {
    runner = {"-c", "cd \"$0\" && exec /bin/sh \"$@\"", run.directory};
  }
  runner.push_back(kRunner);
  if (rig) runner.insert(runner.end(), {"--relay", kRelay});
  runner.insert(runner.end(), {base + ".out", base + ".err", program});
  runner.insert(runner.end(), args.begin(), args.end());
  const Environment environment = WineEnvironment(run.environment);
  ProcessResult launched;
  if (rig) {
    std::vector<std::string> command{"run", "--config", run.rigConfig, "--", "/bin/sh"};
    command.insert(command.end(), runner.begin(), runner.end());
    launched = RunProcess(kRig, command, {}, environment);
  } else {
    launched = RunProcess("/bin/sh", runner, {}, environment);
  }
  ProcessResult result;
  result.out = ReadFile(base + ".out");
  // What the rig or the runner said about themselves goes with the errors.
  result.err = ReadFile(base + ".err") + launched.out + launched.err;
  result.exitCode = launched.exitCode;
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return result;
}

ProcessResult RunLinuxHost(const std::vector<std::string>& args, const Run& run) {
  if (run.rigConfig.empty()) return RunProcess(kLinuxHost, args, {}, run.environment);
  std::vector<std::string> command{"run", "--config", run.rigConfig, "--", kLinuxHost};
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess(kRig, command, {}, run.environment);
}

ProcessResult RunWindowsHost(const std::vector<std::string>& args, const Run& run) {
  return RunWindows(WindowsBin() + "/pcsc1c.exe", args, run);
}

std::vector<Key> ExportClassesRoot() {
  const std::string file = Scratch() + ".reg";
  std::string windowsFile = "Z:" + file;
  for (char& c : windowsFile) {
    if (c == '/') c = '\\';
  }
  const ProcessResult r = RunWindows("reg", {"export", "HKCR", windowsFile, "/y"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string raw = ReadFile(file);
  std::remove(file.c_str());
  // UTF-16LE with a byte-order mark.
  std::u16string wide;
  // Starts past the two mark bytes and joins each pair low byte first: 1A 04 gives 0x041A. The
  // unsigned casts keep bytes from 0x80 up from sign-extending into the other half.
  for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                         (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  const std::string text = Utf16ToUtf8(wide);

  std::vector<Key> keys;
  const std::string root = "HKEY_CLASSES_ROOT\\";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string path = line.substr(1, line.size() - 2);
      if (path.starts_with(root)) path.erase(0, root.size());
      keys.push_back(Key{path, {}});
      continue;
    }
    if (keys.empty() || line.empty()) continue;
    // name=value, where the name is @ or a quoted text, and only the text
    // values these keys hold are unquoted.
    std::string name;
    std::size_t at = 0;
    if (line[0] == '@') {
      name = "@";
      at = 1;
    } else if (line[0] == '"') {
      // Stops at the closing quote, then steps onto the equals sign: for "ab"="c" it finds 3,
      // takes ab as the name and moves to 4.
      at = line.find("\"=", 1);
      if (at == std::string::npos) continue;
      name = line.substr(1, at - 1);
      at += 1;
    } else {
      // Continuation lines of a long hex value start with spaces and are dropped here, so such a
      // value keeps its first line only.
      continue;
    }
    if (at >= line.size() || line[at] != '=') continue;
    std::string value = line.substr(at + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string unquoted;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // Drops the escaping backslash and keeps the character after it, so Z:\\x becomes Z:\x.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        unquoted.push_back(value[i]);
      }
      value = unquoted;
    }
    keys.back().values.emplace_back(name, value);
  }
  return keys;
}

}  // namespace pcsc1c::testing::wine
