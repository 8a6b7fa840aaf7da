/*
 * Shows one phase of work at a time and puts yes/no questions to the person at the terminal. The
 * application's own calls and the host's events share one path: begin resets the phase state, draw
 * paints the bar from it, and end closes the line. Since that state is a single set of fields, a
 * new phase replaces the one before, and updates outside a phase are ignored.
 */
#include "progress_terminal.h"
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include "interrupts.h"

using Clock = std::chrono::steady_clock;

TerminalProgress::TerminalProgress(bool quiet) : quiet_(quiet), tty_(isatty(STDERR_FILENO) != 0) {
    // Both handlers capture this, so they must be removed before the object goes away; the
    // destructor does that.
    GetCOREInterface()->SetProgressListener([this](const ProgressEvent& e) { onHostProgress(e); });
    SetMessageBoxResponder([this](const MessageBoxCall& c) { return ask(c); });
}

TerminalProgress::~TerminalProgress() {
    GetCOREInterface()->SetProgressListener(nullptr);
    SetMessageBoxResponder(nullptr);
}

bool TerminalProgress::interactive() const { return isatty(STDIN_FILENO) != 0; }

static std::string clock(double secs) {
    char buf[32];
    // Rounds to the nearest second before splitting: 59.6 gives "1:00" and 3725 gives "1:02:05".
    long s = static_cast<long>(secs + 0.5);
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

void TerminalProgress::draw(int done, bool force) {
    // A total of zero has no bar, and stopping here also protects the divisions by total_ below.
    if (quiet_ || !tty_ || total_ <= 0) return;
    const auto now = Clock::now();
    // Redraw when the bar moves, at most ten times a second otherwise.
    if (!force && done == lastDrawn_) return;
    // A skipped draw leaves lastDrawn_ alone, so the same value can still be painted by a later
    // call.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = done;
    lastDraw_ = now;
    // The product is taken in 64 bits because 100 times a large count can exceed an int. Half done
    // gives 50 percent and 12 of the 24 marks.
    const int percent = static_cast<int>(100LL * done / total_);
    constexpr int kWidth = 24;
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // Assumes the rate so far holds: 200 of 1000 after 10 seconds gives "0:40 left". At zero there
    // is no rate to divide by, so the elapsed time is shown, as it is on completion.
    std::string eta = done > 0 && done < total_ ? clock(elapsed * (total_ - done) / done) + " left" : clock(elapsed);
    const std::string count = counted_ ? std::to_string(done) + "/" + std::to_string(total_) + " " : std::string();
    // The trailing spaces cover what a slightly longer previous line left behind.
    std::fprintf(stderr, "\r%-20s [%s] %3d%% %s%s   ", title_.c_str(), bar.c_str(), percent, count.c_str(), eta.c_str());
    std::fflush(stderr);
}

void TerminalProgress::start(const std::string& title, int total) { begin(title, total, total > 0); }

void TerminalProgress::begin(const std::string& title, int total, bool counted) {
    counted_ = counted;
    title_ = title;
    total_ = total;
    lastDrawn_ = -1;
    active_ = true;
    started_ = lastDraw_ = Clock::now();
    // The phase state is set even when quiet, so update and end follow the same path and just
    // print nothing.
    if (quiet_) return;
    // Without a terminal the phase lines go with the summary, leaving stderr to errors and warnings.
    if (!tty_) {
        if (counted_) std::fprintf(stdout, "%s (%d)\n", title.c_str(), total);
        else std::fprintf(stdout, "%s\n", title.c_str());
    }
    else if (total > 0) draw(0, true);
    else std::fprintf(stderr, "%s ...", title.c_str());
    std::fflush(tty_ ? stderr : stdout);
}

// Tenths of a percent: the bar and its estimate move while a long file is written.
constexpr int kShareSteps = 1000;

void TerminalProgress::startShare(const std::string& title) { begin(title, kShareSteps, false); }

void TerminalProgress::share(double done) {
    // A share of 0.5 becomes step 500 of 1000; the clamp keeps the bar within its width.
    if (active_) draw(static_cast<int>(std::clamp(done, 0.0, 1.0) * kShareSteps), false);
}

void TerminalProgress::update(int done) {
    if (active_) draw(done, false);
}

void TerminalProgress::end() {
    // Makes a repeated end harmless: the closing line is printed once per phase.
    if (!active_) return;
    active_ = false;
    if (quiet_ || !tty_) return;
    // Forced, so the last update being skipped by the time limit cannot leave the bar short of
    // full.
    if (total_ > 0) draw(total_, true);
    else std::fprintf(stderr, " %.2fs", std::chrono::duration<double>(Clock::now() - started_).count());
    std::fputc('\n', stderr);
}

void TerminalProgress::onHostProgress(const ProgressEvent& e) {
    switch (e.kind) {
    case ProgressEvent::Start:
        begin(e.title, 100, false); // percent, not a count
        break;
    case ProgressEvent::Update:
        update(e.percent);
        // Ctrl-C becomes the host's cancel request; the plug-in then asks the question.
        if (interrupts::pending() > 0) {
            // Cleared before the request so that the next update does not take the same key press
            // for a new one.
            interrupts::clear();
            GetCOREInterface()->SetCancel(TRUE);
        }
        break;
    case ProgressEvent::End: end(); break;
    }
}

// One answer line from the terminal; any signal while waiting quits (see interrupts.h).
static bool readAnswer(const std::string& question, std::string& answer) {
    interrupts::Asking asking;
    std::fprintf(stderr, "\n%s ", question.c_str());
    std::fflush(stderr);
    if (std::getline(std::cin, answer)) return true;
    // Resets the end-of-input state, which would otherwise make every later question fail at once.
    std::cin.clear();
    return false;
}

int TerminalProgress::ask(const MessageBoxCall& call) {
    // The low four bits select the buttons; other flags sit above them. Boxes that are not yes/no
    // are acknowledged without being shown.
    if ((call.type & 0xf) != MB_YESNO) return IDOK;
    if (!interactive()) return IDYES;
    std::string answer;
    if (!readAnswer(call.text + " [y/N]", answer)) return IDYES; // end of input: yes
    interrupts::clear();
    // The question broke the bar's line, so the next update may redraw even at an unchanged value.
    lastDrawn_ = -1;
    return (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) ? IDYES : IDNO;
}

bool TerminalProgress::askKeep(const std::string& what) {
    // Drops the interrupts that led here, so they do not count against the question.
    interrupts::clear();
    if (!interactive()) {
        std::fprintf(tty_ ? stderr : stdout, "%s%s Keeping what has grown (interrupt again to quit).\n", tty_ ? "\n" : "",
                     what.c_str());
        std::fflush(tty_ ? stderr : stdout);
        return true;
    }
    std::string answer;
    if (!readAnswer(what + " Keep what has grown and write it, or quit? [K/q]", answer)) return true;
    interrupts::clear();
    // Only an answer starting with q or Q quits; an empty line keeps the growth.
    return answer.empty() || (answer[0] != 'q' && answer[0] != 'Q');
}
