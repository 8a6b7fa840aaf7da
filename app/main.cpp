#include <cstdlib>
#include <string>
#include <vector>
#include "cli.h"
#include "interrupts.h"
#include "thread_defaults.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    interrupts::install(); // before any thread starts, so that every thread blocks the signals
    setThreadWaitDefaults();
    // Blocks of a megabyte or more come from the system and go back to it when freed. By default
    // glibc raises that threshold as large blocks are freed, and the large arrays of each later
    // phase then stay in the heap after it: at a million triangles the phases stacked up some
    // 40 MB that way.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return runCli(std::vector<std::string>(argv + 1, argv + argc));
}
