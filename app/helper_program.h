#pragma once
// Other programs the application uses (ImageMagick, ffmpeg), run directly with an argument vector:
// no shell ever sees a file name, so no name can become a command.
#include <string>
#include <vector>

struct ProgramRun {
    bool started = false; // false: the program could not be run at all (see output)
    int exitCode = -1;    // the program's exit status; 128 + N when signal N ended it
    std::string output;   // what it wrote to stdout and stderr, up to a bound
};

// The full path of PROGRAM found on PATH (executable regular files only), or empty.
std::string findProgram(const std::string& program);

// Runs argv[0] (looked up on PATH unless it holds a '/') with argv, stdin from /dev/null, in
// workDir when one is given, and waits for it. Running in the folder of the files lets the caller
// hand over plain names of its own making where a helper would read patterns or prefixes into a
// path (ffmpeg's %d, ImageMagick's "format:"). Output is captured when captureOutput is set.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& workDir = "",
                      bool captureOutput = true);
