#pragma once
// `tendrilla describe`: the registered interface read from the host's registry, with each
// property's interface default, the command's default and what it does.
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "fp.h"

class IvyDriver;

// The interface listing: properties with types and ids, functions with ids, arguments and results.
std::string describeInterface(FPInterfaceDesc* d);

// One line of meaning per property, empty for none.
std::string propertyMeaning(const std::string& name);
// Properties the interface stores but that change nothing in the ivy or its outputs.
bool storedOnly(const std::string& name);

// The table: name, type, interface default (read after initIvy), command default, meaning.
std::string describeProperties(const IvyDriver& ivy,
                               const std::vector<std::pair<std::string, std::string>>& commandDefaults);
// The whole entry of one property or function (names match with case ignored); nullopt when none.
std::optional<std::string> describeEntry(const IvyDriver& ivy, const std::string& name,
                                         const std::vector<std::pair<std::string, std::string>>& commandDefaults);
