/*
 * Runs a piece of work in a forked child under resource limits and hands its answer back to the
 * caller. The bytes travel through an anonymous shared file that the parent sizes before the fork;
 * a pipe carries one short message saying how the work ended and, for an answer, how long it is.
 * The parent reads that message against a deadline, reaps the child, then maps the file read-only
 * or throws AppError with the first reason it found. Limits for imports come from the memory
 * budget and an environment variable.
 */
#include "sandbox.h"
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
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
#ifdef TENDRILLA_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Messages from the child through the pipe: a tag byte, a 64-bit length, the bytes. The answer
// itself goes through shared memory; its message carries only its length.
constexpr char kData = 'D', kError = 'E', kNoMemory = 'M', kTooLarge = 'L';
constexpr size_t kMessageMax = 1 << 16;

// A write to a pipe may take only part of the bytes or be interrupted, so the loop goes on from
// where it stopped. With n = 0 it succeeds without touching p, which lets a message without a body
// pass null.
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

// The header is exactly 9 bytes, copied piecewise so that no struct padding gets in. Text beyond
// 65536 bytes is cut, because the parent refuses a longer body.
void send(int fd, char tag, const char* p, size_t n) {
    char head[9];
    head[0] = tag;
    n = std::min(n, kMessageMax);
    std::uint64_t len = n;
    std::memcpy(head + 1, &len, 8);
    if (!writeAll(fd, head, 9) || !writeAll(fd, p, n)) _exit(3);
}

#ifndef TENDRILLA_SANITIZED
// The first number in statm is the total mapped size in pages: 50000 pages of 4096 bytes give
// 204800000. It yields 0 when the file cannot be read.
std::size_t addressSpaceInUse() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
#endif

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    rlimit r{soft, hard};
    setrlimit(resource, &r);
}

// Not derived from std::exception, so work that catches those still lets it through to child,
// which reports the size asked for.
struct TooLarge {
    std::uint64_t bytes;
};

// The shared file was sized by the parent; the child maps what it needs of it.
class SharedOutput : public SandboxOutput {
public:
    SharedOutput(int fd, size_t capacity) : fd_(fd), capacity_(capacity) {}
    // Asking for more than the file holds throws TooLarge; a failed mapping counts as lack of
    // memory. The size is recorded only once the mapping stands, so the length sent to the parent
    // belongs to a mapped area. Zero bytes give null and an empty answer.
    char* allocate(size_t n) override {
        if (n > capacity_) throw TooLarge{n};
        if (n == 0) return nullptr;
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        size_ = n;
        return static_cast<char*>(p);
    }
    size_t size() const { return size_; }

private:
    int fd_;
    size_t capacity_, size_ = 0;
};

// Never returns into the caller's code: each outcome of work becomes one tagged message, and the
// process ends here.
[[noreturn]] void child(int fd, int shared, size_t capacity, const std::function<void(SandboxOutput&)>& work,
                        const SandboxLimits& limits) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGPIPE, SIG_DFL);
    // Ctrl-C reaches the whole foreground group; the parent's handler only sets a flag, which
    // the reader would never look at.
    signal(SIGINT, SIG_DFL);
    setLimit(RLIMIT_CORE, 0, 0);
#ifdef TENDRILLA_SANITIZED
    // A sanitizer ends a faulting process with exit status 1 unless told to abort: the parent
    // must still see a crash (the report itself goes to stderr).
    __sanitizer_set_death_callback([] {
        signal(SIGABRT, SIG_DFL);
        std::abort();
    });
#endif
    setLimit(RLIMIT_FSIZE, 0, 0); // reading writes nothing
    // At the soft limit the kernel sends SIGXCPU, which signalReason words as processor time; the
    // hard limit two seconds later kills outright. With 120 the pair is 120 and 122.
    setLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 2);
#ifndef TENDRILLA_SANITIZED
    // (A sanitizer's shadow memory is address space the limit would count.)
    if (limits.memoryBytes > 0) {
        // RLIMIT_AS counts the whole address space, including what the fork inherited, so that is
        // added first: 200 MiB inherited and 1024 MiB allowed make 1224 MiB. The mapped answer
        // counts too.
        rlim_t as = addressSpaceInUse() + limits.memoryBytes;
        setLimit(RLIMIT_AS, as, as);
    }
#endif
    try {
        SharedOutput out(shared, capacity);
        work(out);
        std::uint64_t n = out.size();
        send(fd, kData, reinterpret_cast<const char*>(&n), 8);
    } catch (const TooLarge& t) {
        send(fd, kTooLarge, reinterpret_cast<const char*>(&t.bytes), 8);
    } catch (const std::bad_alloc&) {
        send(fd, kNoMemory, nullptr, 0);
    } catch (const std::exception& e) {
        send(fd, kError, e.what(), std::strlen(e.what()));
    } catch (...) {
        send(fd, kError, "unknown failure", 15);
    }
    // Skips exit handlers and static destructors, which belong to the parent's copy of the
    // program.
    _exit(0);
}

std::string signalReason(int sig) {
    if (sig == SIGXCPU) return "it took more processor time than allowed";
    if (sig == SIGINT) return "interrupted";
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
    // The largest size_t means the machine's memory is unknown; the defaults then stay, with no
    // memory limit.
    if (*budgetBytes != static_cast<std::size_t>(-1)) {
        l.memoryBytes = *budgetBytes;
        l.outputBytes = *budgetBytes;
    }
    if (const char* env = std::getenv("TENDRILLA_IMPORT_TIME_LIMIT")) {
        char* end = nullptr;
        unsigned long s = std::strtoul(env, &end, 10);
        // "10s" fails because text is left over, and "-1" because strtoul wraps it to a huge
        // number.
        if (end == env || *end != '\0' || s == 0 || s > 86400)
            throw AppError(std::string("TENDRILLA_IMPORT_TIME_LIMIT must be a number of seconds (1 to 86400), not '") +
                           env + "'");
        l.cpuSeconds = l.wallSeconds = static_cast<unsigned>(s);
    }
    return l;
}

// A moved-from or empty result holds null and unmaps nothing.
SandboxResult::~SandboxResult() {
    if (data_) munmap(const_cast<char*>(data_), size_);
}

SandboxResult runSandboxed(const std::function<void(SandboxOutput&)>& work, const SandboxLimits& limits,
                           const std::string& subject) {
    // The answer's memory: sparse until the child writes, sized before the fork so that the child
    // needs no file size of its own.
    size_t capacity = limits.outputBytes;
    rlimit fsize{};
    // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process, so the
    // capacity is cut to that limit first.
    if (getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != RLIM_INFINITY)
        capacity = std::min<size_t>(capacity, fsize.rlim_cur);
    int shared = memfd_create("tendrilla-import", MFD_CLOEXEC);
    if (shared < 0 || ftruncate(shared, static_cast<off_t>(capacity)) != 0) {
        int err = errno;
        if (shared >= 0) close(shared);
        throw AppError(subject + ": cannot set up the reader: " + std::strerror(err));
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        int err = errno;
        close(shared);
        throw AppError(subject + ": cannot set up the reader: " + std::strerror(err));
    }
    std::fflush(nullptr); // nothing buffered is written twice
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(fds[0]);
        close(fds[1]);
        close(shared);
        throw AppError(subject + ": cannot start the reader: " + std::strerror(err));
    }
    if (pid == 0) {
        close(fds[0]);
        child(fds[1], shared, capacity, work, limits);
    }
    // The parent must drop its own write end, or read would never report end of file after the
    // child dies.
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
        // Waits at most a second at a time; the time left is worked out anew on each turn.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno != EINTR) {
            failure = std::strerror(errno);
            break;
        }
        if (r <= 0) continue;
        // First the 9 header bytes, then the body, each possibly in several reads.
        char* dst = haveHead ? body.data() + bodyHave : head + headHave;
        size_t want = haveHead ? body.size() - bodyHave : sizeof head - headHave;
        ssize_t n = read(fd, dst, want);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            failure = std::strerror(errno);
            break;
        }
        if (n == 0) break; // the child is gone before it finished
        if (haveHead) bodyHave += static_cast<size_t>(n);
        else headHave += static_cast<size_t>(n);
        if (!haveHead && headHave == sizeof head) {
            std::uint64_t len = 0;
            std::memcpy(&len, head + 1, 8);
            // Checked before the resize, so a damaged length cannot make the parent allocate more
            // than 65536 bytes.
            if (len > kMessageMax) {
                failure = "the reader's answer is malformed";
                break;
            }
            haveHead = true;
            body.resize(static_cast<size_t>(len));
        }
        // An empty body completes at once; another read would ask for 0 bytes, and its 0 would
        // look like end of file.
        done = haveHead && bodyHave == body.size();
    }
    close(fd);
    // Without this the wait below could block on a child that is still running. It is not reaped
    // yet, so pid still names it.
    if (!done) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // The exit status matters only when no other reason is known; after a timeout it would merely
    // show our own SIGKILL.
    if (failure.empty() && !done) {
        if (WIFSIGNALED(status)) failure = signalReason(WTERMSIG(status));
        else failure = "the reader stopped without an answer (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    std::uint64_t size = 0;
    if (failure.empty() && (head[0] == kData || head[0] == kTooLarge)) {
        if (body.size() != 8) failure = "the reader's answer is malformed";
        else std::memcpy(&size, body.data(), 8);
    }
    // From here each test runs only while failure is empty, so the first reason found is the one
    // reported.
    if (failure.empty() && head[0] == kTooLarge)
        failure = "it would make more data (" + budget::formatBytes(static_cast<double>(size)) +
                  ") than the memory budget allows";
    if (failure.empty() && head[0] == kNoMemory)
        failure = "reading it needs more memory than the budget of " +
                  budget::formatBytes(static_cast<double>(limits.memoryBytes)) + " allows";
    if (failure.empty() && head[0] == kError) failure = std::string(body.begin(), body.end());
    if (failure.empty() && head[0] != kData) failure = "the reader's answer is malformed";
    // The file is capacity bytes long, and touching a mapping beyond its end would raise SIGBUS.
    if (failure.empty() && size > capacity) failure = "the reader's answer is malformed";
    const char* data = nullptr;
    if (failure.empty() && size > 0) {
        void* m = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED | MAP_POPULATE, shared, 0);
        if (m == MAP_FAILED) failure = std::string("cannot map the reader's answer: ") + std::strerror(errno);
        else data = static_cast<const char*>(m);
    }
    // The mapping outlives the descriptor; SandboxResult takes it over and unmaps it.
    close(shared);
    if (!failure.empty()) throw AppError(subject + ": " + failure);
    return SandboxResult(data, static_cast<size_t>(size));
}
