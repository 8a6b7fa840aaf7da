#pragma once
// The `tendrilla` command line: `grow` (the main job) and `describe`.
#include <string>
#include <vector>

// Runs the command with its arguments (without the program name); returns the exit code. Errors
// are one line on stderr.
int runCli(const std::vector<std::string>& args);
