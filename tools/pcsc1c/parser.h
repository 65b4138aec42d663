#pragma once
// Turns a whole script into statements before anything runs, so a syntax
// error anywhere stops the script before its first call.
#include <string_view>

#include "ast.h"

namespace pcsc1c::script {

// Throws SyntaxError at the first problem.
Script Parse(std::string_view utf8);

}  // namespace pcsc1c::script
