#pragma once
// Between the host's string type and the UTF-8 the host layer keeps its names and messages in.
// Where MCHAR is char the text already is UTF-8 and nothing is converted.
#include <string>
#include "max_types.h"

#if defined(TENDRILLA_WIDE_MCHAR)
// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string ToUtf8(const MSTR& text);
std::string ToUtf8(const MCHAR* text);
MSTR FromUtf8(const std::string& text);
inline const std::string& ToUtf8(const std::string& text) { return text; }
#else
inline const std::string& ToUtf8(const std::string& text) { return text; }
inline std::string ToUtf8(const char* text) { return text ? std::string(text) : std::string(); }
inline const MSTR& FromUtf8(const std::string& text) { return text; }
#endif
