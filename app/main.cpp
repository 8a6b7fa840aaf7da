#include <cstdlib>
#include <string>
#include <vector>
#include "cli.h"

int main(int argc, char** argv) {
    // The growth step runs one short parallel loop per call with serial work between calls; idle
    // workers that spin starve the calling thread on machines with fewer free cores than processors.
    // Set before the plug-in (and with it the OpenMP run time) is loaded; the user's setting wins.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    return runCli(std::vector<std::string>(argv + 1, argv + argc));
}
