#pragma once
// Turns a whole script into statements before anything runs, so a syntax
// error anywhere stops the script before its first call.
#include <string_view>

#include "ast.h"

namespace pcsc1c::script {

// Throws SyntaxError at the first problem.
Script Parse(std::string_view utf8);

// Parse, then refuse the module as the 1C compiler would: a variable read
// before anything declared it ("Переменная не определена (Имя)").
Script Compile(std::string_view utf8);

}  // namespace pcsc1c::script
