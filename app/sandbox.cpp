#include "sandbox.h"
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include "app_error.h"
#include "resource_budget.h"

#if defined(__SANITIZE_ADDRESS__)
#define TENDRILLA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define TENDRILLA_SANITIZED 1
#endif
#endif

namespace {

// Messages from the child: a tag byte, a 64-bit length, the bytes.
constexpr char kData = 'D', kError = 'E', kNoMemory = 'M';

bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void send(int fd, char tag, const char* p, size_t n) {
    char head[9];
    head[0] = tag;
    std::uint64_t len = n;
    std::memcpy(head + 1, &len, 8);
    if (!writeAll(fd, head, 9) || !writeAll(fd, p, n)) _exit(3);
}

std::size_t addressSpaceInUse() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit r{soft, hard};
    setrlimit(resource, &r);
}

[[noreturn]] void child(int fd, const std::function<std::vector<char>()>& work, const SandboxLimits& limits) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_DFL);
    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_FSIZE, 0, 0); // reading writes nothing
    setLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 2);
#ifndef TENDRILLA_SANITIZED
    // (A sanitizer's shadow memory is address space the limit would count.)
    if (limits.memoryBytes > 0) {
        rlim_t as = addressSpaceInUse() + limits.memoryBytes;
        setLimit(RLIMIT_AS, as, as);
    }
#endif
    try {
        std::vector<char> out = work();
        send(fd, kData, out.data(), out.size());
    } catch (const std::bad_alloc&) {
        send(fd, kNoMemory, nullptr, 0);
    } catch (const std::exception& e) {
        send(fd, kError, e.what(), std::strlen(e.what()));
    } catch (...) {
        send(fd, kError, "unknown failure", 15);
    }
    _exit(0);
}

std::string signalReason(int sig) {
    if (sig == SIGXCPU) return "it took more processor time than allowed";
    if (sig == SIGKILL) return "the reader was killed (most likely out of memory)";
    const char* name = sigdescr_np(sig);
    return std::string("the reader crashed on it (") + (name ? name : "signal " + std::to_string(sig)) + ")";
}

} // namespace

SandboxLimits importLimits() {
    SandboxLimits l;
    std::string error;
    std::optional<std::size_t> budgetBytes = budget::memoryBudget(&error);
    if (!budgetBytes) throw AppError(error);
    if (*budgetBytes != static_cast<std::size_t>(-1)) {
        l.memoryBytes = *budgetBytes;
        l.outputBytes = *budgetBytes;
    }
    if (const char* env = std::getenv("TENDRILLA_IMPORT_TIME_LIMIT")) {
        char* end = nullptr;
        unsigned long s = std::strtoul(env, &end, 10);
        if (end == env || *end != '\0' || s == 0 || s > 86400)
            throw AppError(std::string("TENDRILLA_IMPORT_TIME_LIMIT must be a number of seconds (1 to 86400), not '") +
                           env + "'");
        l.cpuSeconds = l.wallSeconds = static_cast<unsigned>(s);
    }
    return l;
}

std::vector<char> runSandboxed(const std::function<std::vector<char>()>& work, const SandboxLimits& limits,
                               const std::string& subject) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw AppError(subject + ": " + std::strerror(errno));
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    std::fflush(nullptr); // nothing buffered is written twice
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(fds[0]);
        close(fds[1]);
        throw AppError(subject + ": cannot start the reader: " + std::strerror(err));
    }
    if (pid == 0) {
        close(fds[0]);
        child(fds[1], work, limits);
    }
    close(fds[1]);
    const int fd = fds[0];

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    std::string failure;
    char head[9];
    size_t headHave = 0;
    std::vector<char> body;
    size_t bodyHave = 0;
    bool haveHead = false, done = false;
    while (!done && failure.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            failure = "it took longer than " + std::to_string(limits.wallSeconds) + " s to read";
            break;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno != EINTR) {
            failure = std::strerror(errno);
            break;
        }
        if (r <= 0) continue;
        char* dst = haveHead ? body.data() + bodyHave : head + headHave;
        size_t want = haveHead ? body.size() - bodyHave : sizeof head - headHave;
        ssize_t n = want ? read(fd, dst, want) : 0;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            failure = std::strerror(errno);
            break;
        }
        if (n == 0 && want > 0) break; // the child is gone before it finished
        if (haveHead) bodyHave += static_cast<size_t>(n);
        else headHave += static_cast<size_t>(n);
        if (!haveHead && headHave == sizeof head) {
            std::uint64_t len = 0;
            std::memcpy(&len, head + 1, 8);
            if (len > limits.outputBytes) {
                failure = "it would make more data (" + budget::formatBytes(static_cast<double>(len)) +
                          ") than the memory budget allows";
                break;
            }
            haveHead = true;
            body.resize(static_cast<size_t>(len));
        }
        done = haveHead && bodyHave == body.size();
    }
    close(fd);
    if (!done) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (failure.empty() && !done) {
        if (WIFSIGNALED(status)) failure = signalReason(WTERMSIG(status));
        else failure = "the reader stopped without an answer (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    if (!failure.empty()) throw AppError(subject + ": " + failure);
    if (head[0] == kNoMemory)
        throw AppError(subject + ": reading it needs more memory than the budget of " +
                       budget::formatBytes(static_cast<double>(limits.memoryBytes)) + " allows");
    if (head[0] == kError) throw AppError(subject + ": " + std::string(body.begin(), body.end()));
    return body;
}
