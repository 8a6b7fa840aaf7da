#pragma once
// How idle OpenMP workers wait, for the command and the Python module. The growth step runs one
// short parallel loop per grow call with serial work between calls. Workers that spin without
// bound starve the calling thread where other work holds the cores (many times slower on a loaded
// machine); workers that sleep at once pay a wake-up per call, several times the loop itself at a
// thousand roots. A short spin keeps them ready from one call to the next and frees the cores
// soon after. Must run before the plug-in, and with it the OpenMP run time, is loaded; settings
// the user made win.
#include <cstdlib>

inline void setThreadWaitDefaults() {
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT")) setenv("GOMP_SPINCOUNT", "20000", 0);
}
