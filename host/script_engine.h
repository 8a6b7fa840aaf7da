#pragma once
// Calls into published interfaces by name, as the host's script engine makes them: the argument
// count and types are checked and validators run before the interface's dispatcher sees the call.
// Misuse raises ScriptError with the engine's message; host errors raised by the dispatcher pass
// through unchanged.
#include <string>
#include <vector>
#include "fp.h"

namespace script {

FPValue call(FPInterface* iface, const std::string& function, const std::vector<FPValue>& args);
FPValue get_property(FPInterface* iface, const std::string& property);
void set_property(FPInterface* iface, const std::string& property, const FPValue& value);

// Converts a value to the declared type the way the engine does (an integer where a float is
// wanted and the reverse, an integer truth value for a boolean); throws ScriptError otherwise.
FPValue coerce(const FPValue& value, ParamType2 wanted, const std::string& what);

} // namespace script
