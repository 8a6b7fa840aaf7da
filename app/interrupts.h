#pragma once
// Ctrl-C and SIGTERM for the command. No signal handler runs program code: both signals are
// blocked in every thread and one watcher thread takes them with sigwait. While the run is in a
// phase that can stop cleanly (growth, a leaf build) the first signal only raises a flag the run
// polls; anywhere else, and for any later signal of the run, the watcher removes the staging folders
// of outputs not yet in place and ends the process with exit code 130.
#include <string>

namespace interrupts {

// Blocks SIGINT and SIGTERM and starts the watcher. Call first in main, before any thread starts.
void install();
bool installed();

// 1 when a signal is waiting for the run to handle it (never when not installed).
int pending();
void clear();

// While a Graceful scope lives, a first signal is left to the run to handle.
class Graceful {
public:
    Graceful();
    ~Graceful();
    Graceful(const Graceful&) = delete;
    Graceful& operator=(const Graceful&) = delete;
};

// A question on the terminal is being asked: any signal now quits at once.
class Asking {
public:
    Asking();
    ~Asking();
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
};

// Folders removed when the watcher ends the process. The lock is held while a folder is made and
// while its files are moved into place, so the watcher never sees half of either.
void lock();
void unlock();
void addCleanup(const std::string& dir);    // call with the lock held
void removeCleanup(const std::string& dir); // call with the lock held

} // namespace interrupts
