#include "interrupts.h"
#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace interrupts {
namespace {

std::atomic<bool> g_installed{false};
std::atomic<int> g_pending{0}, g_taken{0}, g_graceful{0}, g_asking{0};
std::recursive_mutex g_lock;
std::set<std::string>& cleanups() {
    static auto* s = new std::set<std::string>; // used by the watcher until _exit: never destroyed
    return *s;
}

[[noreturn]] void quit() {
    g_lock.lock(); // never released: no folder is made or committed after this
    for (const std::string& dir : cleanups()) {
        // The run may still be writing into the folder: retry until it is gone.
        std::error_code ec;
        for (int tries = 0; tries < 100 && std::filesystem::exists(dir, ec); ++tries)
            std::filesystem::remove_all(dir, ec);
    }
    static const char msg[] = "\ntendrilla: interrupted\n";
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    _exit(130);
}

void watch(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        // The first signal of the run may stop a phase cleanly; any later one, handled or not, quits.
        if (g_taken.fetch_add(1) >= 1 || g_asking.load() > 0 || g_graceful.load() == 0) quit();
        g_pending = 1;
    }
}

} // namespace

void install() {
    if (g_installed.exchange(true)) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
}

bool installed() { return g_installed.load(); }
int pending() { return g_pending.load(); }
void clear() { g_pending = 0; }

Graceful::Graceful() { ++g_graceful; }
Graceful::~Graceful() { --g_graceful; }
Asking::Asking() { ++g_asking; }
Asking::~Asking() { --g_asking; }

void lock() { g_lock.lock(); }
void unlock() { g_lock.unlock(); }
void addCleanup(const std::string& dir) { cleanups().insert(dir); }
void removeCleanup(const std::string& dir) { cleanups().erase(dir); }

} // namespace interrupts
