#pragma once
// The host's progress bar and message box on a terminal: a bar on stderr that redraws in place
// when stderr is a terminal (plain start and end lines otherwise), Ctrl-C turned into the host's
// cancel request, and the "Really Cancel?" question asked on the terminal.
#include <atomic>
#include <string>
#include "interface.h"

class TerminalProgress {
public:
    // quiet: no output at all.
    explicit TerminalProgress(bool quiet = false);
    ~TerminalProgress(); // uninstalls the handlers

    // A bar for work the application counts itself (the growth iterations).
    void start(const std::string& title, int total);
    void update(int done);
    void end();

    // Ctrl-C outside a leaf build: the application stops at the next check.
    static bool interrupted();
    static void clearInterrupt();

private:
    void draw(const std::string& title, int percent, bool force);
    void onHostProgress(const ProgressEvent& e);

    bool quiet_, tty_;
    std::string title_;
    int total_ = 0, lastPercent_ = -1;
    bool active_ = false;
};

// How the cancel question is answered: on the terminal when stdin is one, otherwise Yes.
int askOnTerminal(const MessageBoxCall& call);
