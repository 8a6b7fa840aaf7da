#pragma once
// What the viewer's property panel shows, read from the registered interface: every property's
// name, type, the interface's default and the command's, and what it does; and the presets.
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "ivy_driver.h"

// The property list of the panel. Calls the plug-in (initIvy, then every getter): run it on the
// thread that owns the plug-in.
nlohmann::json propertyPanel(const IvyDriver& ivy);

// The text of a property value as --set takes it.
std::string propertyValueText(const FPValue& v);

// The presets the command finds (the user's, then the shipped ones; presets.h), each with its
// values as --set texts. One that cannot be read or names an unknown property is reported in
// "problems" instead of listed.
nlohmann::json loadPresets(const IvyDriver& ivy);
