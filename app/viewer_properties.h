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

// Presets: every *.json of the folders (in order; a later file of the same name wins), each an
// object of property values, or one with such an object under "properties" or "set". A file that
// cannot be read or names an unknown property is reported in "problems" instead of loaded.
nlohmann::json loadPresets(const std::vector<std::string>& folders, const IvyDriver& ivy);
// The folders looked in: the shipped presets/ of the installation or source tree, then the user's.
std::vector<std::string> presetFolders(const std::string& executableDir);
