#include "progress_terminal.h"
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::atomic<int> g_interrupts{0};
std::atomic<bool> g_hostProgress{false};

extern "C" void onSigint(int) {
    // A second Ctrl-C while the first is still pending ends the program at once.
    if (g_interrupts.fetch_add(1) >= 1) _exit(130);
}

} // namespace

TerminalProgress::TerminalProgress(bool quiet) : quiet_(quiet), tty_(isatty(STDERR_FILENO) != 0) {
    g_interrupts = 0;
    struct sigaction sa {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    GetCOREInterface()->SetProgressListener([this](const ProgressEvent& e) { onHostProgress(e); });
    SetMessageBoxResponder(askOnTerminal);
}

TerminalProgress::~TerminalProgress() {
    GetCOREInterface()->SetProgressListener(nullptr);
    SetMessageBoxResponder(nullptr);
    signal(SIGINT, SIG_DFL);
}

bool TerminalProgress::interrupted() { return g_interrupts.load() > 0 && !g_hostProgress.load(); }
void TerminalProgress::clearInterrupt() { g_interrupts = 0; }

void TerminalProgress::draw(const std::string& title, int percent, bool force) {
    if (quiet_) return;
    if (!tty_) {
        if (force) std::fprintf(stderr, "%s %d%%\n", title.c_str(), percent);
        return;
    }
    if (percent == lastPercent_ && !force) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r%-22s [%s] %3d%%", title.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
}

void TerminalProgress::start(const std::string& title, int total) {
    title_ = title;
    total_ = total > 0 ? total : 1;
    lastPercent_ = -1;
    active_ = true;
    if (tty_) draw(title_, 0, true);
}

void TerminalProgress::update(int done) {
    if (active_) draw(title_, static_cast<int>(100LL * done / total_), false);
}

void TerminalProgress::end() {
    if (!active_) return;
    active_ = false;
    draw(title_, 100, true);
    if (tty_ && !quiet_) std::fputc('\n', stderr);
}

void TerminalProgress::onHostProgress(const ProgressEvent& e) {
    switch (e.kind) {
    case ProgressEvent::Start:
        g_hostProgress = true;
        start(e.title, 100);
        break;
    case ProgressEvent::Update:
        draw(title_, e.percent, false);
        // Ctrl-C becomes the host's cancel request; the plug-in then asks the question.
        if (g_interrupts.exchange(0) > 0) GetCOREInterface()->SetCancel(TRUE);
        break;
    case ProgressEvent::End:
        end();
        g_hostProgress = false;
        break;
    }
}

int askOnTerminal(const MessageBoxCall& call) {
    bool yesNo = (call.type & 0xf) == MB_YESNO;
    if (!yesNo) return IDOK;
    if (!isatty(STDIN_FILENO)) return IDYES;
    std::fprintf(stderr, "\n%s [y/N] ", call.text.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        // Ctrl-C or end of input at the question: that is a yes, and no further interrupt.
        std::cin.clear();
        g_interrupts = 0;
        return IDYES;
    }
    return (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) ? IDYES : IDNO;
}
