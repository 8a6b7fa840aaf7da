/*
 * Turns the command line into one run of `grow`, `describe` or `view` and turns every way that run
 * can end into an exit code. The options are first bound to local variables and to a GrowOptions,
 * then parsed, and only afterwards converted and checked, so a bad value surfaces as an AppError
 * like any other. The plug-in is loaded once parsing has succeeded, which keeps help and usage
 * errors independent of it. For `grow`, preset, explicit options and recipe are merged into the
 * GrowOptions in a fixed order before checkGrowOptions and runGrow see it.
 */
#include "cli.h"
#include <CLI/CLI.hpp>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include "app_error.h"
#include "describe.h"
#include "grow_command.h"
#include "ivy_driver.h"
#include "max_exceptions.h"
#include "plugin_host.h"
#include "presets.h"
#include "progress_terminal.h"
#include "recipe_options.h"
#include "scene_units.h"
#include "viewer_cli.h"

namespace {

Point3 parseSeed(const std::string& text) {
    float c[3];
    char tail;
    // The last conversion is there to fail: "1,2,3" gives 3, while "1,2,3x" also fills tail and
    // gives 4, which is refused. The blank before it skips trailing spaces, so "1, 2, 3 " still
    // passes. The finiteness tests are needed because %f also reads "nan" and "inf"; they run only
    // when all three numbers were read, so c is never tested uninitialised.
    if (std::sscanf(text.c_str(), " %f , %f , %f %c", &c[0], &c[1], &c[2], &tail) != 3 || !std::isfinite(c[0]) ||
        !std::isfinite(c[1]) || !std::isfinite(c[2]))
        throw AppError("--seed wants X,Y,Z (three finite numbers), not '" + text + "'");
    return Point3(c[0], c[1], c[2]);
}

RenderSize parseRenderSize(const std::string& text) {
    int w = 0, h = 0;
    char tail;
    // The same trailing-character test as in parseSeed: "1280x960" gives 2 and passes,
    // "1280x960px" gives 3 and is refused. Both bounds are inclusive, so 16x16 and 8192x8192 are
    // accepted.
    if (std::sscanf(text.c_str(), " %d x %d %c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
        throw AppError("--render-size wants WIDTHxHEIGHT (16 to 8192 pixels each), not '" + text + "'");
    return RenderSize{w, h};
}

// Built from commandDefaults(), the same table `describe` is given, so the footer follows any
// change to the defaults.
std::string defaultsHelp() {
    std::string s = "Command defaults (set on every new model before --set):";
    for (const auto& [name, value] : commandDefaults()) s += " " + name + "=" + value;
    return s;
}

// Serves both as the default of --out and as the value runCli compares with to decide whether the
// output folder may be created.
const std::string kDefaultOut = "out/ivy.glb";

// Errors from libraries (an exporter's, a parser's) may span lines; the command reports one.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "The following argument was not expected: --iteratons" with the nearest options of the command.
std::string unknownOptionMessage(const CLI::ExtrasError& e, const std::vector<std::string>& args, CLI::App* cmd) {
    // CLI11 keeps long names without their dashes; they are put back here so that the names
    // compare directly with the raw arguments.
    std::vector<std::string> names;
    for (const CLI::Option* opt : cmd->get_options())
        for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
    std::string unknown;
    // Looks for the first argument that starts with "--" and is not a name of this command. A bare
    // "--" is skipped by the length test.
    for (const std::string& a : args)
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // Cuts off an attached value: "--iteratons=50" is looked up as "--iteratons". Without
            // '=', find returns npos and the whole argument is kept.
            const std::string name = a.substr(0, a.find('='));
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                unknown = name;
                break;
            }
        }
    // The leftover argument may not be a long option at all, for example a stray word; CLI11's own
    // message is used then.
    if (unknown.empty()) return e.what();
    std::string list;
    for (const std::string& n : closestNames(unknown, names, 2)) list += (list.empty() ? "" : " or ") + n;
    return "unknown option " + unknown + " of `" + cmd->get_name() + "` (did you mean " + list + "?)";
}

const char* kRandomHelp =
    "A reproducible run: seeds the host's random source and its random device (which seeds the "
    "leaf rotation picks), so that the same command writes the same bytes on any machine and "
    "any number of cores. Without it the rotation picks differ from run to run.";

} // namespace

// Exit codes: 0 for success and for help, 1 for a failure while running, 2 for a command line that
// does not parse, 3 for a growth cut short without anyone choosing to keep it, 130 for an
// interrupt.
int runCli(const std::vector<std::string>& args) {
    CLI::App app{"Tendrilla: grows procedural ivy over scene geometry with the ZB_Ivy plug-in."};
    app.name("tendrilla");
    // Zero subcommands are allowed so that a bare `tendrilla` gets past the parser and is answered
    // with the help text further down; two at once are refused.
    app.require_subcommand(0, 1);

    // CLI11 writes parsed values through references to these variables, so they must stay alive
    // and in place until parse() has returned. Options that need conversion land in plain strings
    // here and are converted later, inside the second try block.
    GrowOptions o;
    std::vector<std::string> seedTexts;
    std::string leaves = "instance", up = "auto";
    unsigned long long randomSeed = 0;
    CLI::App* grow = app.add_subcommand("grow", "Grow ivy on a scene and write it out (the main job).");
    grow->footer(defaultsHelp() + "\nWithout --climb the ivy grows on a built-in garden wall from three seeds at its foot.");
    grow->add_option("--climb", o.climbFile, "Scene file to climb on (any format Assimp reads: OBJ, FBX, glTF/GLB, PLY, STL, 3DS, ...)");

    // Seeds.
    grow->add_option("--seed", seedTexts,
                     "Seed position X,Y,Z in the climb file's own coordinates (Y-up for a Y-up file, as --up says); "
                     "repeat for one ivy per seed")
        ->take_all();
    grow->add_option("--seed-object", o.seedObject, "One more seed at the foot of this named object of the --climb file");
    grow->add_option("--seeds", o.seedCount, "N seeds spread along the foot of the climb surface (added to any --seed)")
        ->check(CLI::Range(1, 1000));

    // Growth.
    int iterations = 0;
    // Bound to a local instead of o.iterations, because a preset may bring a count of its own and
    // the two are reconciled after parsing.
    grow->add_option("--iterations", iterations,
                     "Growth iterations per seed (default: chosen from the climb object's size and the "
                     "growth step, and printed)")
        ->check(CLI::Range(0, kIterationLimit));
    grow->add_option("--set", o.assignments, "NAME=VALUE for any ZB_Ivy property (see `tendrilla describe`)")
        ->take_all();

    // Presets.
    std::string preset;
    grow->add_option("--preset", preset,
                     "A preset NAME (from ~/.config/tendrilla/presets, then the shipped ones: "
                     "dense-wall, hanging-vines, young-sprouts, overgrown-ruin) or FILE.json of property values, "
                     "applied before --set");
    grow->add_option("--save-preset", o.savePreset, "Write this run's property values to FILE.json as a preset");
    grow->add_option("--leaves", leaves, "Leaf builder: instance (one node per leaf sharing one mesh), copy (one leaf mesh), old (the older quad builder) or none")
        ->default_val("instance");

    // Leaves and bark of your own.
    grow->add_option("--leaf-mesh", o.leafMesh, "A mesh file (any format --climb reads) used as the leaf: the plug-in's leaf custom node");
    grow->add_option("--leaf-texture", o.looks.leafTexture, "A PNG for the leaves (alpha is the leaf's outline)");
    std::string barkColor, leafColor;
    grow->add_option("--bark-color", barkColor, "Bark colour R,G,B (0 to 1) or #rrggbb");
    grow->add_option("--leaf-color", leafColor, "Leaf colour R,G,B (0 to 1) or #rrggbb: tints the leaf texture");

    // Outputs.
    grow->add_option("--out", o.outFile, "Scene file to write: .glb, .gltf (with its .bin), .obj, .fbx (ASCII), .ply (ASCII) or .dae")
        ->default_val(kDefaultOut);
    grow->add_option("--render", o.renderFile, "Picture of the finished scene (.png)");
    std::string renderSize;
    // The default is only quoted in this text. When the option is absent nothing here sets a size,
    // so o.renderSize keeps the value GrowOptions starts with, and the two have to be kept in step
    // by hand.
    grow->add_option("--render-size", renderSize, "Size of the --render picture, WIDTHxHEIGHT (default 1280x960)");
    grow->add_option("--frames", o.framesDir, "Folder for one PNG per viewport redraw during growth (and growth.gif when ImageMagick or ffmpeg is installed)");
    grow->add_option("--random-seed", randomSeed, kRandomHelp);
    grow->add_option("--up", up, "Up axis of the --climb file and of the written file: y or z (default: the file's own convention)");
    std::string view;
    grow->add_option("--view", view, "Direction of the --render, --turntable and --growth-movie camera: front, back, left, right, top or iso (default: from the front left, looking down)");
    grow->add_option("--turntable", o.turntable, "N pictures around the scene next to the --render file (STEM_turntable/), and STEM_turntable.gif when ffmpeg or ImageMagick is installed");
    grow->add_option("--growth-movie", o.movieFile, "The growth from seed to end as a movie, .gif or .mp4 (needs ffmpeg, or ImageMagick for .gif), at half the --render-size");
    grow->add_option("--movie-frames", o.movieFrames, "Frames of the --growth-movie (default 90)");
    std::string units, instancing = "gpu";
    grow->add_option("--units", units, "Unit of the scene: mm, cm, m, in or ft (default: the --climb file's own, metres when it declares none; the built-in wall is in cm)");
    grow->add_option("--instancing", instancing, "glTF leaf instances: gpu (EXT_mesh_gpu_instancing) or nodes (one node per leaf)")
        ->default_val("gpu");
    grow->add_flag("--fbx-binary", o.fbxBinary, "Write .fbx in the binary form (Assimp's binary writer, whose files Assimp itself cannot read back) instead of ASCII");
    grow->add_flag("--age-color", o.ageAsColor, "Also write the growth age as the bark's vertex colour");
    grow->add_flag("--compress", o.compress, "glTF: quantized attributes in meshopt-compressed buffers (readers need the meshopt decoder)");
    grow->add_flag("--animate", o.animate, "glTF: the growth as an animation in the file (stems grow in the order they grew, leaves unfold where they reach)");
    grow->add_option("--animate-seconds", o.animateSeconds, "Length of the --animate animation in seconds (default 5)");
    bool noClimb = false;
    grow->add_flag("--no-climb", noClimb, "Leave the climb mesh out of --out and --render");
    RecipeOptions recipe;
    addRecipeOptions(grow, recipe);

    // describe
    CLI::App* describe = app.add_subcommand(
        "describe", "Each ZB_Ivy property with its interface default, the command's default and what it does; "
                    "with NAME the whole entry of a property or function.");
    std::string describeName;
    bool describeRaw = false;
    describe->add_option("NAME", describeName, "A property or function (case ignored)");
    describe->add_flag("--interface", describeRaw, "The registered interface as the registry holds it: ids and types of every property and function");
    ViewOptions viewOptions;
    CLI::App* viewCommand = addViewSubcommand(app, viewOptions);

    try {
        // CLI11's vector overload of parse() takes the arguments last first and consumes them from
        // the back. The copy leaves args in its original order for unknownOptionMessage.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ExtrasError& e) {
        // The handlers for particular errors must stay ahead of the one for CLI::ParseError, which
        // is their base class and would otherwise take them all.
        std::fprintf(stderr, "tendrilla: %s\n", unknownOptionMessage(e, args, grow->parsed() ? grow : &app).c_str());
        return 2;
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        // Help asked of a subcommand prints that subcommand's help.
        if (e.get_exit_code() == 0) {
            std::cout << (grow->parsed()       ? grow->help()
                          : describe->parsed() ? describe->help()
                          : viewCommand->parsed()  ? viewCommand->help()
                                               : app.help());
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
        // The loader is declared before the driver so that it is destroyed after it: the driver
        // works with a plug-in that came through this loader.
        PluginLoader loader;
        const IvyDriver ivy(loadIvyPlugin(loader, DefaultPluginFolder()));
        if (app.got_subcommand("describe")) {
            // --interface takes precedence: a NAME given along with it is not looked at.
            if (describeRaw) {
                std::fputs(describeInterface(ivy.iface()->GetDesc()).c_str(), stdout);
            } else if (!describeName.empty()) {
                auto entry = describeEntry(ivy, describeName, commandDefaults());
                if (!entry) {
                    // Suggestions draw on properties and functions alike, since NAME may be
                    // either.
                    std::vector<std::string> names = ivy.propertyNames();
                    for (const auto& f : ivy.iface()->GetDesc()->functions) names.push_back(f.internal_name);
                    std::string list;
                    for (const std::string& n : closestNames(describeName, names)) list += (list.empty() ? "" : ", ") + n;
                    throw AppError("ZB_Ivy has no property or function '" + describeName + "' (closest: " + list + ")");
                }
                std::fputs(entry->c_str(), stdout);
            } else {
                std::fputs(describeProperties(ivy, commandDefaults()).c_str(), stdout);
            }
            return 0;
        }
        // Only checks the value, so that a misspelt one stops the run early instead of passing
        // unnoticed; nothing is stored here. `describe` has already returned and is not affected.
        if (const char* q = std::getenv("TENDRILLA_SURFACE_QUERIES")) {
            const std::string v = q;
            if (v != "auto" && v != "index" && v != "embree" && v != "reference")
                throw AppError("TENDRILLA_SURFACE_QUERIES takes auto, index, embree or reference, not '" + v + "'");
        }
        // After this line only `grow` is left.
        if (app.got_subcommand("view")) return runViewer(viewOptions, ivy);
        for (const std::string& t : seedTexts) o.seeds.push_back(parseSeed(t));
        if (!preset.empty()) {
            Preset p = loadPreset(preset);
            // The preset's assignments go in front of those from --set. With A=1 in the preset and
            // --set A=2 the list reads A=1, A=2, which gives the order the help promises: preset
            // first, --set after it.
            o.assignments.insert(o.assignments.begin(), p.assignments.begin(), p.assignments.end());
            if (p.iterations) o.iterations = p.iterations;
        }
        // Asks whether the option was given, not what it holds, so an explicit 0 also replaces the
        // preset's count. This must come after the preset is loaded.
        if (grow->count("--iterations")) o.iterations = iterations;
        // For the options tested with empty(), an empty string means "not given" and leaves the
        // GrowOptions default alone. leaves and up need no such test because they start with a
        // valid word.
        if (!renderSize.empty()) o.renderSize = parseRenderSize(renderSize);
        o.leaves = parseLeafMode(leaves);
        if (!barkColor.empty()) o.looks.barkColor = parseColor("--bark-color", barkColor);
        if (!leafColor.empty()) o.looks.leafColor = parseColor("--leaf-color", leafColor);
        if (!view.empty()) o.view = parseView(view);
        o.up = parseUpAxis(up);
        o.includeClimb = !noClimb;
        // Compares text only: typing the default path out in full counts as the default too, while
        // any other path leaves the flag false.
        o.createOutDir = o.outFile == kDefaultOut;
        if (!units.empty()) o.units = parseUnits(units);
        if (instancing != "gpu" && instancing != "nodes")
            throw AppError("--instancing takes gpu or nodes, not '" + instancing + "'");
        o.gpuInstancing = instancing == "gpu";
        // Zero is a valid seed and also the variable's initial value, so only the count tells a
        // given 0 from no seed.
        if (grow->count("--random-seed")) {
            // The option is read into a wider type so that a value too large for 32 bits arrives
            // intact and is refused here: 4294967295 passes, 4294967296 does not. The cast below
            // therefore loses nothing.
            if (randomSeed > 0xffffffffULL) throw AppError("--random-seed must be below 4294967296");
            o.randomSeed = static_cast<std::uint32_t>(randomSeed);
        }
        // Runs once o holds everything from the command line and before checkGrowOptions, so
        // whatever the recipe step puts into o is checked as well.
        prepareRecipeRun(recipe, grow, o);
        checkGrowOptions(o);
        TerminalProgress progress;
        GrowSummary summary = runGrow(o, ivy, &progress);
        char version[32];
        // %g drops trailing zeros, so a plug-in version of 1.0 reads "tendrilla 1".
        std::snprintf(version, sizeof version, "tendrilla %g", static_cast<double>(ivy.call("getVersion").f));
        finishRecipeRun(recipe, o, summary, version);
        // Added before the summary is formatted, so the recipe file is in its list of written
        // files.
        if (!recipe.save.empty()) summary.written.push_back(recipe.save);
        std::fputs(formatSummary(summary).c_str(), stdout);
        // Cut short with nobody there to choose to keep it: written, but not a success.
        return summary.partialUnchosen ? 3 : 0;
    } catch (const Interrupted&) {
        std::fprintf(stderr, "tendrilla: interrupted\n");
        return 130;
    } catch (const AppError& e) {
        std::fprintf(stderr, "tendrilla: %s\n", oneLine(e.what()).c_str());
        return 1;
    } catch (const MAXException& e) {
        // MAXException gets its own handler because its text is in the message member, not behind
        // what().
        std::fprintf(stderr, "tendrilla: %s\n", oneLine(e.message).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tendrilla: %s\n", oneLine(e.what()).c_str());
        return 1;
    }
}
