// pcsc1c-rig: a private pcscd with virtual readers and cards, for tests and
// demos, and the client commands that drive a running one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rig/control_socket.h"
#include "rig/rig_commands.h"
#include "rig/serve.h"
#include "rig/tokens.h"
#include "vcard/card_registry.h"

namespace {

using namespace pcsc1c::rig;

constexpr const char* kUsage = R"(usage:
  pcsc1c-rig up [--config FILE] [--dir DIR] [--debug]
      Bring a rig up and serve commands from stdin and DIR/control until quit.
      Prints PCSCLITE_CSOCK_NAME=... and PCSC1C_RIG_DIR=... once ready and
      writes the same lines to DIR/env.
  pcsc1c-rig run [--config FILE] [--dir DIR] [--debug] -- PROGRAM [ARGS...]
      Bring a rig up, run PROGRAM with those variables set, take it down;
      exits with PROGRAM's status.
  pcsc1c-rig wait [--dir DIR] [--timeout SECONDS]
      Wait until the rig in DIR is up (default 30 s); print its env lines.
  pcsc1c-rig COMMAND [--dir DIR] [ARGS...]
      Send a command to the rig in DIR (default $PCSC1C_RIG_DIR):
        insert SLOT [TYPE [KEY=VALUE...]] | remove SLOT
        restart-pcscd | stop-pcscd | start-pcscd
        status | apdus SLOT | types | quit
      SLOT is a reader name as pcscd lists it, or its index.
Config file lines:
  reader "NAME"                          a vpcd reader with slots NAME 00 00, NAME 00 01
  card 0|1 TYPE [KEY=VALUE...]           a card in a slot of the reader above
)";

// Verbs passed on to a running rig. Anything else that main does not handle itself is refused
// here, without contacting a rig.
const std::set<std::string> kClientCommands = {"insert",     "remove",      "restart-pcscd",
                                               "stop-pcscd", "start-pcscd", "status",
                                               "apdus",      "types",       "quit"};

// Exits with status 2, so a wrong command line can be told from a command that failed, which gives
// 1.
[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "pcsc1c-rig: " << problem << "\n" << kUsage;
  std::exit(2);
}

// Pulls "--dir VALUE" out of args, wherever it is.
std::string TakeOption(std::vector<std::string>& args, const std::string& name) {
  // Takes the first match only. A second "--dir" stays in args, where Up and Wait then report it
  // as unexpected.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 == args.size()) Usage(name + " needs a value");
    std::string value = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return value;
  }
  return {};
}

// Removes the first match, so that what is left in args after all options are taken is an error.
bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::string RigDir(std::vector<std::string>& args) {
  std::string dir = TakeOption(args, "--dir");
  // The option wins over the environment. A variable that is set but empty counts as missing and
  // ends in the usage message.
  if (dir.empty() && std::getenv("PCSC1C_RIG_DIR")) dir = std::getenv("PCSC1C_RIG_DIR");
  if (dir.empty()) Usage("no --dir and no PCSC1C_RIG_DIR");
  return dir;
}

// Sends verb and arguments as one command line to DIR/control and splits the reply into lines.
// "--dir" is taken out first, so the rig never sees it. Returns 1 if the exchange throws or a
// reply line reports an error.
int Client(const std::string& verb, std::vector<std::string> args) {
  const std::string dir = RigDir(args);
  std::vector<std::string> words{verb};
  words.insert(words.end(), args.begin(), args.end());
  try {
    const std::string reply =
        SendCommand(dir + "/control", JoinWords(words), std::chrono::seconds(60));
    std::size_t start = 0;
    int code = 0;
    while (start < reply.size()) {
      const std::size_t nl = reply.find('\n', start);
      const std::string line = reply.substr(start, nl - start);
      start = nl + 1;
      if (line == "ok") continue;
      // Error lines go to stderr without their seven-character prefix, so stdout holds only the
      // command's output. The loop goes on, so lines after an error are still printed.
      if (line.rfind("error: ", 0) == 0) {
        std::cerr << "pcsc1c-rig: " << line.substr(7) << "\n";
        code = 1;
      } else {
        std::cout << line << "\n";
      }
    }
    return code;
  } catch (const std::exception& e) {
    std::cerr << "pcsc1c-rig: " << e.what() << "\n";
    return 1;
  }
}

// Polls until the rig answers, not just until its env file exists, then copies that file to
// stdout.
int Wait(std::vector<std::string> args) {
  const std::string dir = RigDir(args);
  const std::string timeout_text = TakeOption(args, "--timeout");
  if (!args.empty()) Usage("unexpected argument " + args[0]);
  // atof gives 0 for text that is not a number. The deadline is tested after an attempt, so even 0
  // tries once.
  const double seconds = timeout_text.empty() ? 30.0 : std::atof(timeout_text.c_str());
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    if (std::filesystem::exists(dir + "/env")) {
      try {
        // The env file alone proves little, as one can lie there with no rig behind it. A failed
        // command counts as "not up yet" and leads to another try.
        SendCommand(dir + "/control", "status", std::chrono::seconds(10));
        std::ifstream in(dir + "/env");
        std::cout << in.rdbuf();
        return 0;
      } catch (const std::exception&) {
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "pcsc1c-rig: no rig came up in " << dir << " within " << seconds << " s\n";
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Shared by up and run, which differ only in the command after "--". Serve's result becomes the
// exit status.
int Up(std::vector<std::string> args, bool run) {
  ServeOptions options;
  if (run) {
    // The command is split off before any option is read, so PROGRAM keeps its own options. With
    // "run --debug -- prog --dir x", the command is "prog --dir x" and only "--debug" is left for
    // the rig.
    const auto dashes = std::find(args.begin(), args.end(), "--");
    if (dashes == args.end() || dashes + 1 == args.end()) Usage("run needs -- PROGRAM [ARGS...]");
    options.command.assign(dashes + 1, args.end());
    args.erase(dashes, args.end());
  }
  options.config_path = TakeOption(args, "--config");
  options.dir = TakeOption(args, "--dir");
  options.debug = TakeFlag(args, "--debug");
  // Every known option has been removed by now, so anything left is a typo or a stray word.
  if (!args.empty()) Usage("unexpected argument " + args[0]);
  return Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage("no command");
  const std::string verb = argv[1];
  // With argc 2 both pointers are equal and args is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "up") return Up(std::move(args), false);
  if (verb == "run") return Up(std::move(args), true);
  if (verb == "wait") return Wait(std::move(args));
  if (verb == "help" || verb == "--help" || verb == "-h") {
    std::cout << kUsage << "Card types:\n";
    for (const auto& [name, summary] : pcsc1c::vcard::CardRegistry::Builtin().Types()) {
      std::cout << "  " << name << "  " << summary << "\n";
    }
    return 0;
  }
  if (kClientCommands.count(verb)) return Client(verb, std::move(args));
  Usage("unknown command " + verb);
}
