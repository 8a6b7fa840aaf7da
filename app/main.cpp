#include <cstdlib>
#include <string>
#include <vector>
#include "cli.h"
#include "interrupts.h"
#include "thread_defaults.h"

int main(int argc, char** argv) {
    interrupts::install(); // before any thread starts, so that every thread blocks the signals
    setThreadWaitDefaults();
    return runCli(std::vector<std::string>(argv + 1, argv + argc));
}
