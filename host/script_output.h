#pragma once
// The scripting environment's current output stream. The application decides where the text goes;
// everything written is also kept so that tests can read it back.
#include <functional>
#include <string>
#include "max_types.h"

class ScriptOutput {
public:
    void write(const std::string& text);
#if defined(TENDRILLA_WIDE_MCHAR)
    void write(const MSTR& text);
#endif
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    std::string text() const;
    void clear();
    // A sink that receives every write (the command prints to stderr); none by default.
    void set_sink(std::function<void(const std::string&)> sink);
};

ScriptOutput& script_output();
