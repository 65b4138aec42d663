/*
 * Turns one line of text into an action on the rig and its outcome back into text. RunCommand
 * splits the line, Run picks a branch by the first word and calls the Rig, and FormatReply writes
 * the lines followed by the closing one that IsFinalLine recognises. Failures travel as exceptions
 * up to RunCommand, which makes them error replies, so a bad command does not end the loop that
 * called it.
 */
#include "rig/rig_commands.h"

#include <functional>
#include <map>

#include "rig/tokens.h"
#include "vcard/bytes.h"

namespace pcsc1c::rig {
namespace {

using Words = std::vector<std::string>;

// The counts include the command word itself: "remove 0" is two words, so remove passes 2 and 2.
void Expect(const Words& words, std::size_t least, std::size_t most, const char* usage) {
  if (words.size() < least || words.size() > most) throw RigError(std::string("usage: ") + usage);
}

std::vector<std::string> StatusLines(Rig& rig) {
  std::vector<std::string> lines;
  lines.push_back(rig.PcscdRunning() ? "pcscd running pid " + std::to_string(rig.PcscdPid())
                                     : "pcscd stopped");
  lines.push_back("socket " + rig.SocketPath());
  for (const auto& slot : rig.Status()) {
    std::string line = "slot " + std::to_string(slot.index) + " " + QuoteWord(slot.reader) +
                       " port " + std::to_string(slot.port);
    // The setup is appended unquoted because it is already in the form insert takes; quoting it
    // again would turn several words into one.
    line += slot.card.empty() ? " empty" : " card " + slot.card;
    lines.push_back(line);
  }
  return lines;
}

Reply Run(Rig& rig, const Words& words) {
  Reply reply;
  const std::string& verb = words[0];
  if (verb == "insert") {
    Expect(words, 2, 1000, "insert SLOT [TYPE [KEY=VALUE...]]");
    CardSetup setup;
    // Words from the third on form the setup: "insert 0 generic uid=04A1" passes "generic" and
    // "uid=04A1". With just a slot, the default CardSetup stands.
    if (words.size() > 2) setup = ParseCardSetup({words.begin() + 2, words.end()});
    rig.Insert(rig.FindSlot(words[1]), setup);
  } else if (verb == "remove") {
    Expect(words, 2, 2, "remove SLOT");
    rig.Remove(rig.FindSlot(words[1]));
  } else if (verb == "restart-pcscd") {
    Expect(words, 1, 1, "restart-pcscd");
    rig.RestartPcscd();
  } else if (verb == "stop-pcscd") {
    Expect(words, 1, 1, "stop-pcscd");
    rig.StopPcscd();
  } else if (verb == "start-pcscd") {
    Expect(words, 1, 1, "start-pcscd");
    rig.StartPcscd();
  } else if (verb == "status") {
    Expect(words, 1, 1, "status");
    reply.lines = StatusLines(rig);
  } else if (verb == "apdus") {
    Expect(words, 2, 2, "apdus SLOT");
    // The card stays in its slot while pcscd is stopped, so its log can still be read then.
    const auto card = rig.CardIn(rig.FindSlot(words[1]));
    if (!card) throw RigError("\"" + words[1] + "\" holds no card");
    for (const auto& e : card->Exchanges()) {
      reply.lines.push_back("> " + vcard::ToHex(e.command));
      reply.lines.push_back("< " + vcard::ToHex(e.response));
    }
  } else if (verb == "types") {
    Expect(words, 1, 1, "types");
    for (const auto& [name, summary] : vcard::CardRegistry::Builtin().Types()) {
      reply.lines.push_back(name + "  " + summary);
    }
  } else if (verb == "quit") {
    Expect(words, 1, 1, "quit");
    reply.quit = true;
  } else {
    throw RigError(
        "unknown command \"" + verb +
        "\" (insert, remove, restart-pcscd, stop-pcscd, start-pcscd, status, apdus, types, quit)");
  }
  return reply;
}

}  // namespace

Reply RunCommand(Rig& rig, const std::string& line) {
  try {
    const Words words = SplitWords(line);
    // Blank or comment-only input splits into no words; answering here keeps words[0] in Run
    // valid.
    if (words.empty()) {
      Reply reply;
      reply.ok = false;
      reply.error = "empty command";
      return reply;
    }
    return Run(rig, words);
  } catch (const std::exception& e) {
    Reply reply;
    reply.ok = false;
    reply.error = e.what();
    return reply;
  }
}

std::string FormatReply(const Reply& reply) {
  std::string text;
  for (const auto& l : reply.lines) text += l + "\n";
  if (reply.ok) {
    text += "ok\n";
  } else {
    // One line per reply end: a multi-line message (a pcscd log tail) is
    // folded so clients can still find where the reply stops.
    std::string error = reply.error;
    for (auto& c : error) {
      if (c == '\n') c = ' ';
    }
    text += "error: " + error + "\n";
  }
  return text;
}

// rfind from position 0 tests for a prefix only, whereas "ok" must be the whole line.
bool IsFinalLine(const std::string& line) { return line == "ok" || line.rfind("error: ", 0) == 0; }

}  // namespace pcsc1c::rig
