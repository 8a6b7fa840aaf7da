#pragma once
// Errors the host raises; the message text is the host's own.
#include <stdexcept>
#include <string>
#include "mstr.h"

class MAXException : public std::runtime_error {
public:
    explicit MAXException(const std::string& msg, int code = -1)
        : std::runtime_error(msg), message(msg), error_code(code) {}
#if defined(TENDRILLA_WIDE_MCHAR)
    explicit MAXException(const MSTR& msg, int code = -1) : MAXException(ToUtf8(msg), code) {}
    explicit MAXException(const MCHAR* msg, int code = -1) : MAXException(ToUtf8(msg), code) {}
#endif
    // In UTF-8, whatever the host's string type.
    std::string message;
    int error_code;
};

namespace MaxSDK {
namespace Util {
class OutOfRangeException : public MAXException {
public:
    explicit OutOfRangeException(const std::string& msg) : MAXException(msg) {}
};
} // namespace Util
} // namespace MaxSDK

// Raised by the script engine for misuse that the host reports to the script (wrong argument
// count, a value of the wrong type, an unknown name).
class ScriptError : public MAXException {
public:
    explicit ScriptError(const std::string& msg) : MAXException(msg) {}
};
