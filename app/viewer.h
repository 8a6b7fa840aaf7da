#pragma once
// `tendrilla view`: the interactive viewer, a page served on this machine that shows the climb
// mesh, takes seeds by clicks, grows the ivy live and exports the result.
#include <string>
#include "ivy_driver.h"

struct ViewOptions {
    std::string climbFile;  // empty: the built-in garden wall (or the recipe's climb)
    std::string recipeFile; // a recipe (grow --save-recipe or the page's export): the first state
    int port = 0;           // 0: any free port
    std::string host = "127.0.0.1";
    bool hostGiven = false; // --host: reachable from elsewhere, with a warning
    bool open = false;      // --open: start the desktop's browser on the address
};

// Serves until SIGINT or SIGTERM; returns the exit code. Throws AppError for bad options or files.
int runViewer(const ViewOptions& options, const IvyDriver& ivy);
