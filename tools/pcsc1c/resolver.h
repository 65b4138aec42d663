#pragma once
// Which names a module reads before anything declares them. In 1C a
// variable is declared by Перем, as a parameter, by being assigned or made
// a loop variable, or by being passed bare to a method that may fill it
// (Инфо.ПолучитьCписокРидеров(Количество)); the compiler reads the module
// in the order it is written and refuses the first name read otherwise.
#include <optional>
#include <string>

#include "ast.h"

namespace pcsc1c::script {

struct Undeclared {
  std::u16string name;
  Position where;
};

// The first such read in the module's text, or null.
std::optional<Undeclared> FindUndeclared(const Script& script);

}  // namespace pcsc1c::script
