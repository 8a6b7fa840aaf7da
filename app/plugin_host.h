#pragma once
// Start-up of a standalone host: loads the plug-ins of a folder, as the host application does, and
// finds the ZB_Ivy interface they register.
#include <string>
#include "fp.h"
#include "plugin_loader.h"

// Loads every plug-in of the folder into the loader and returns ZB_Ivy; throws AppError naming the
// folder when the interface is not registered afterwards.
FPInterface* loadIvyPlugin(PluginLoader& loader, const std::string& folder);
