#pragma once
// Operations whose implementation has not landed yet refuse loudly instead of doing nothing.
#include <string>
#include "max_exceptions.h"

[[noreturn]] inline void notAvailable(const char* function) {
    throw MAXException(std::string("ZB_Ivy.") + function + " is not available yet in this build");
}
