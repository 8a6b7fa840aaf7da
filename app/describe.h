#pragma once
// The interface listing of a registered interface, read from the host's registry.
#include <string>
#include "fp.h"

std::string describeInterface(FPInterfaceDesc* d);
