#include "cli.h"
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include "app_error.h"
#include "describe.h"
#include "grow_command.h"
#include "max_exceptions.h"
#include "plugin_host.h"
#include "progress_terminal.h"
#include "viewer_cli.h"

namespace {

Point3 parseSeed(const std::string& text) {
    float c[3];
    char tail;
    if (std::sscanf(text.c_str(), " %f , %f , %f %c", &c[0], &c[1], &c[2], &tail) != 3 || !std::isfinite(c[0]) ||
        !std::isfinite(c[1]) || !std::isfinite(c[2]))
        throw AppError("--seed wants X,Y,Z (three finite numbers), not '" + text + "'");
    return Point3(c[0], c[1], c[2]);
}

RenderSize parseRenderSize(const std::string& text) {
    int w = 0, h = 0;
    char tail;
    if (std::sscanf(text.c_str(), " %d x %d %c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
        throw AppError("--render-size wants WIDTHxHEIGHT (16 to 8192 pixels each), not '" + text + "'");
    return RenderSize{w, h};
}

std::string defaultsHelp() {
    std::string s = "Command defaults (set on every new model before --set):";
    for (const auto& [name, value] : commandDefaults()) s += " " + name + "=" + value;
    return s;
}

const char* kRandomHelp =
    "Seeds the host's random source on the calling thread, so that single-core growth "
    "(--set useMultiCore=false) repeats exactly. Still random: the leaf rotation picks of the "
    "instance and copy leaf builders (a fresh std::random_device seed per pick), and multi-core "
    "growth, whose result depends on the number of threads.";

} // namespace

int runCli(const std::vector<std::string>& args) {
    CLI::App app{"Tendrilla: grows procedural ivy over scene geometry with the ZB_Ivy plug-in."};
    app.name("tendrilla");
    app.require_subcommand(0, 1);

    GrowOptions o;
    std::vector<std::string> seedTexts;
    std::string leaves = "instance", up = "auto";
    unsigned long long randomSeed = 0;
    CLI::App* grow = app.add_subcommand("grow", "Grow ivy on a scene and write it out (the main job).");
    grow->footer(defaultsHelp() + "\nWithout --climb the ivy grows on a built-in garden wall from three seeds at its foot.");
    grow->add_option("--climb", o.climbFile, "Scene file to climb on (any format Assimp reads: OBJ, FBX, glTF/GLB, PLY, STL, 3DS, ...)");
    grow->add_option("--seed", seedTexts, "Seed position X,Y,Z in scene units (Z-up); repeat for one ivy per seed")
        ->take_all();
    int iterations = 0;
    grow->add_option("--iterations", iterations,
                     "Growth iterations per seed (default: chosen from the climb object's size and the "
                     "growth step, and printed)")
        ->check(CLI::NonNegativeNumber);
    grow->add_option("--set", o.assignments, "NAME=VALUE for any ZB_Ivy property (see `tendrilla describe`)")
        ->take_all();
    grow->add_option("--leaves", leaves, "Leaf builder: instance (one node per leaf sharing one mesh), copy (one leaf mesh), old (the older quad builder) or none")
        ->default_val("instance");
    grow->add_option("--out", o.outFile, "Scene file to write: .glb, .gltf, .obj, .fbx (ASCII), .ply (ASCII) or .dae")
        ->default_val("out/ivy.glb");
    grow->add_option("--render", o.renderFile, "Picture of the finished scene (.png)");
    std::string renderSize;
    grow->add_option("--render-size", renderSize, "Size of the --render picture, WIDTHxHEIGHT (default 1280x960)");
    grow->add_option("--frames", o.framesDir, "Folder for one PNG per viewport redraw during growth (and growth.gif when ImageMagick or ffmpeg is installed)");
    grow->add_option("--random-seed", randomSeed, kRandomHelp);
    grow->add_option("--up", up, "Up axis of the --climb file and of the written file: y or z (default: the file's own convention)");
    bool noClimb = false;
    grow->add_flag("--no-climb", noClimb, "Leave the climb mesh out of --out and --render");

    app.add_subcommand("describe", "Print the registered ZB_Ivy interface.");
    ViewOptions viewOptions;
    CLI::App* view = addViewSubcommand(app, viewOptions);

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        // Help asked of a subcommand prints that subcommand's help.
        if (e.get_exit_code() == 0) {
            std::cout << (grow->parsed() ? grow->help() : view->parsed() ? view->help() : app.help());
            return 0;
        }
        std::fprintf(stderr, "tendrilla: %s\n", e.what());
        return 2;
    }
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }

    try {
        PluginLoader loader;
        const IvyDriver ivy(loadIvyPlugin(loader, DefaultPluginFolder()));
        if (app.got_subcommand("describe")) {
            std::fputs(describeInterface(ivy.iface()->GetDesc()).c_str(), stdout);
            return 0;
        }
        if (app.got_subcommand("view")) return runViewer(viewOptions, ivy);
        for (const std::string& t : seedTexts) o.seeds.push_back(parseSeed(t));
        if (grow->count("--iterations")) o.iterations = iterations;
        if (!renderSize.empty()) o.renderSize = parseRenderSize(renderSize);
        o.leaves = parseLeafMode(leaves);
        o.up = parseUpAxis(up);
        o.includeClimb = !noClimb;
        if (grow->count("--random-seed")) {
            if (randomSeed > 0xffffffffULL) throw AppError("--random-seed must be below 4294967296");
            o.randomSeed = static_cast<std::uint32_t>(randomSeed);
        }
        checkGrowOptions(o);
        TerminalProgress progress;
        GrowSummary summary = runGrow(o, ivy, &progress);
        std::fputs(formatSummary(summary).c_str(), stdout);
        return 0;
    } catch (const AppError& e) {
        std::fprintf(stderr, "tendrilla: %s\n", e.what());
        return 1;
    } catch (const MAXException& e) {
        std::fprintf(stderr, "tendrilla: %s\n", e.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tendrilla: %s\n", e.what());
        return 1;
    }
}
