/*
 * Finds an executable and runs it as a child process, returning its exit status and a bounded copy
 * of its output. runProgram resolves the name through findProgram, sets up the child's folder and
 * streams as spawn actions, drains the pipe until it closes and only then reaps the child.
 * Failures are reported in the returned ProgramRun: started stays false and output carries the
 * reason.
 */
#include "helper_program.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// More than any helper prints for a failure; the rest is read and dropped so the child never blocks.
constexpr std::size_t kOutputLimit = 64 * 1024;

// stat follows symbolic links, so a link to a program qualifies; the regular-file test rules out
// folders, which often carry execute permission too.
bool executableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string findProgram(const std::string& program) {
    if (program.empty()) return "";
    if (program.find('/') != std::string::npos) return executableFile(program) ? program : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon yield one last empty entry: "/bin:" is searched as "/bin" and
    // then ".", since an empty entry means the current folder.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (executableFile(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workDir, bool captureOutput) {
    ProgramRun run;
    if (argv.empty()) {
        run.output = "no program given";
        return run;
    }
    std::string exe = findProgram(argv[0]);
    if (exe.empty()) {
        run.output = argv[0] + ": not found";
        return run;
    }
    // The child changes folder before it runs the program.
    std::error_code ec;
    if (exe[0] != '/') exe = std::filesystem::absolute(exe, ec).string();
    // The pointers borrow argv's strings, and args[0] stays the name as the caller gave it, not
    // the resolved path. The list must end with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the program; the copies made by dup2 do
    // not inherit the flag and stay open.
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.output = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so err is used below instead of errno.
    const int err = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held its own write end open, the read loop would never see the end of the
    // output.
    if (captureOutput) ::close(pipeFds[1]);
    if (err != 0) {
        if (captureOutput) ::close(pipeFds[0]);
        run.output = argv[0] + ": " + std::strerror(err);
        return run;
    }
    run.started = true;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    if (captureOutput) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Keeps only what still fits: with 65000 bytes held, a read of 4096 adds 536.
            if (run.output.size() < kOutputLimit)
                run.output.append(buf, std::min(static_cast<std::size_t>(n), kOutputLimit - run.output.size()));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    // A signal handler can interrupt the wait, which is then retried; another error leaves the
    // status unknown, reported as -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.exitCode = -1;
            return run;
        }
    }
    // A program ended by signal 9 gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return run;
}
