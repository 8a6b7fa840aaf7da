/*
 * Declares the view subcommand and ties its options straight to the caller's ViewOptions, which
 * must therefore outlive the parsing.
 */
#include "viewer_cli.h"

CLI::App* addViewSubcommand(CLI::App& app, ViewOptions& o) {
    CLI::App* view = app.add_subcommand("view", "Open the interactive viewer: a local page to place seeds, grow live, tune and export.");
    view->add_option("--climb", o.climbFile, "Scene file to climb on (as for grow; default: the built-in garden wall)");
    view->add_option("--recipe", o.recipeFile, "Start from a recipe (grow --save-recipe, or the page's export): its climb, seeds and settings");
    view->add_option("--port", o.port, "Port to listen on (default: any free one, printed)")->check(CLI::Range(0, 65535));
    view->add_option("--host", o.host, "Address to listen on (default 127.0.0.1; any other is reachable from other machines)")
        ->each([&o](const std::string&) { o.hostGiven = true; });
    view->add_flag("--open", o.open, "Open the page in the desktop's browser");
    view->footer("The printed address carries a random access token; requests without it are refused.");
    return view;
}
