#pragma once
// Word splitting shared by the config file and the command protocol, since
// reader names ("ACS ACR38U-CCID 00 00") carry spaces and must travel as one
// word in both.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pcsc1c::rig {

class SyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits on blanks; double quotes group (and may sit inside a word, as in
// atr="3B 8A"), backslash escapes " and \ inside them, and an unquoted # at
// the start of a word ends the line. Throws SyntaxError on an open quote.
std::vector<std::string> SplitWords(std::string_view line);

// The inverse: quotes only words that would not survive SplitWords as is.
std::string QuoteWord(std::string_view word);
std::string JoinWords(const std::vector<std::string>& words);

}  // namespace pcsc1c::rig
