/*
 * Splits a command line into words and quotes words so that splitting gives them back unchanged.
 * The two directions must agree: whatever SplitWords treats specially, QuoteWord has to protect.
 */
#include "rig/tokens.h"

namespace pcsc1c::rig {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // A # starts a comment only where a word would begin; a#b stays one word.
    if (i == line.size() || line[i] == '#') break;
    std::string word;
    while (i < line.size() && !IsBlank(line[i])) {
      // Quotes may open mid-word: uid="04 A1" becomes the single word uid=04 A1, and "" alone
      // gives an empty word.
      if (line[i] != '"') {
        word.push_back(line[i++]);
        continue;
      }
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Before any other character a backslash is kept literally.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          word.push_back(line[i++]);
        } else {
          word.push_back(c);
        }
      }
      if (!closed) throw SyntaxError("unterminated quote");
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string QuoteWord(std::string_view word) {
  // Unquoted, an empty word would vanish and a leading # would start a comment.
  bool plain = !word.empty() && word[0] != '#';
  for (char c : word) {
    if (IsBlank(c) || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(word);
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string JoinWords(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteWord(w);
  }
  return line;
}

}  // namespace pcsc1c::rig
