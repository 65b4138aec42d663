// The script host reads whatever a user pastes: any text lexes and parses
// or is refused with a syntax error (an undeclared variable among them),
// never a crash or a runaway.
#include <string_view>

#include "lexer.h"
#include "parser.h"

using namespace pcsc1c::script;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Tokenize(text);
  } catch (const SyntaxError&) {
  }
  try {
    Compile(text);
  } catch (const SyntaxError&) {
  }
  return 0;
}
