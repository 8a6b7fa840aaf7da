#pragma once
// The host's progress bar and message box on a terminal. On a terminal stderr shows one bar that
// redraws in place, with the count done, the total and an estimate of the time left; otherwise
// each phase prints one line on stdout when it starts. Ctrl-C during a leaf build becomes the host's cancel
// request; the questions are asked on the terminal when stdin is one.
#include <chrono>
#include <string>
#include "interface.h"
#include "win_ui.h"

class TerminalProgress {
public:
    // quiet: no output at all.
    explicit TerminalProgress(bool quiet = false);
    ~TerminalProgress(); // uninstalls the handlers

    // A bar for work the application counts itself (the growth iterations). total 0: a phase
    // without a count (writing a file), shown as one line with its time at the end.
    void start(const std::string& title, int total);
    void update(int done);
    void end();
    // A bar in percent for work the application measures as a share (writing a file, a picture).
    void startShare(const std::string& title);
    void share(double done); // 0 to 1

    // The host's progress events (the plug-in's leaf builds).
    void onHostProgress(const ProgressEvent& e);
    // A question of the plug-in, asked on the terminal; without one the answer is Yes.
    int ask(const MessageBoxCall& call);
    // Growth was interrupted: true keeps what has grown, false quits. Without a terminal on stdin
    // the answer is keep.
    bool askKeep(const std::string& what);
    // Whether questions reach a person.
    bool interactive() const;

private:
    void begin(const std::string& title, int total, bool counted);
    void draw(int done, bool force);

    bool quiet_, tty_;
    std::string title_;
    int total_ = 0, lastDrawn_ = -1;
    bool active_ = false, counted_ = false;
    std::chrono::steady_clock::time_point started_, lastDraw_;
};
