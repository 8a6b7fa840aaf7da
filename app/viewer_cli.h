#pragma once
// The `view` subcommand's options.
#include <CLI/CLI.hpp>
#include "viewer.h"

CLI::App* addViewSubcommand(CLI::App& app, ViewOptions& options);
