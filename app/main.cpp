#include <cstdlib>
#include <string>
#include <vector>
#include "cli.h"
#include "thread_defaults.h"

int main(int argc, char** argv) {
    setThreadWaitDefaults();
    return runCli(std::vector<std::string>(argv + 1, argv + argc));
}
