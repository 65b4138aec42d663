#pragma once
// The built-in functions that need nothing but their arguments: numbers,
// strings, dates, types and Формат.
#include <string>
#include <vector>

#include "names.h"
#include "script_value.h"

namespace pcsc1c::script {

// Takes `least` to `most` arguments (left-out ones are Неопределено) and
// pads the list to `most`; throws ScriptFailure otherwise.
void CheckArity(std::vector<Value>& args, std::size_t least, std::size_t most,
                const std::u16string& name);

// Null when `builtin` is not one of them.
std::optional<Value> CallPureBuiltin(Builtin builtin, const std::u16string& name,
                                     std::vector<Value>& args);

}  // namespace pcsc1c::script
