#pragma once
// The main job: grow ivy on a scene (the built-in garden wall or an imported file) from one or
// more seeds, build branches, leaves and splines through ZB_Ivy, and write the results.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "ivy_driver.h"
#include "point3.h"
#include "scene_render.h"
#include "up_axis.h"

class TerminalProgress;

enum class LeafMode { Instance, Copy, Old, None };
LeafMode parseLeafMode(const std::string& text); // AppError for anything else

// Property values the command sets on every new model before the user's --set: the interface's
// own defaults make a tiny ivy. Lengths in ZB_Ivy scale with the climb object's bounding sphere,
// so one set suits scenes of any size.
const std::vector<std::pair<std::string, std::string>>& commandDefaults();

// distancereduction is the one growth length ZB_Ivy takes in scene units: unless --set gives it,
// the command sets it to this fraction of the bounding-sphere radius once the climb is captured.
constexpr float kDistanceReductionPerRadius = 0.015f;

// Without --iterations: enough growth steps for the ivy to travel kClimbHeights times the climb
// object's size (the larger of its height and its bounding-sphere radius, so a flat scene is
// covered too). The area an ivy covers grows with the square of its iterations, so k seeds
// share that area with 1/sqrt(k) of the iterations each; clamped to [kMinIterations, kMaxIterations].
constexpr float kClimbHeights = 4.0f;
constexpr int kMinIterations = 50, kMaxIterations = 800;
int autoIterations(float height, float radius, float stepLength, int seeds);

struct GrowOptions {
    std::string climbFile;          // empty: the built-in garden wall
    std::vector<Point3> seeds;      // one ivy per seed; empty: the scene's own or one chosen on it
    std::optional<int> iterations;  // empty: autoIterations of the climb object
    std::vector<std::string> assignments; // NAME=VALUE, after the command defaults
    LeafMode leaves = LeafMode::Instance;
    std::string outFile;            // empty: no scene file
    std::string renderFile;         // empty: no picture
    std::string framesDir;          // empty: no frames
    std::optional<std::uint32_t> randomSeed;
    UpAxis up = UpAxis::Auto;
    bool includeClimb = true;
    std::optional<int> units;       // host unit type of the scene; empty: the climb file's own
    bool gpuInstancing = true;      // glTF: leaf instances as EXT_mesh_gpu_instancing
    bool fbxBinary = false;         // FBX: binary instead of ASCII
    bool ageAsColor = false;        // the growth age also as the bark's vertex colour
    bool compress = false;          // glTF: quantized, meshopt-compressed buffers
    RenderSize renderSize;
    // Asked after every growth iteration of every seed; false stops the growth there (the outputs
    // are still built from what has grown). Resource limits hook in here.
    std::function<bool(int seed, int iteration)> keepGrowing;
};

struct GrowSummary {
    std::vector<Point3> seeds;
    bool seedChosen = false; // no --seed: the seed was picked on the climb surface
    int roots = 0, nodes = 0, leaves = 0, triangles = 0;
    int climbTriangles = 0;
    long long climbDeclared = -1; // faces the climb file declares, where it says
    int iterationsDone = 0;
    std::vector<int> iterations;   // per seed, as run (chosen or given)
    bool iterationsChosen = false; // no --iterations: chosen from the climb object's size
    float radius = 0.0f, stepLength = 0.0f; // the climb object's bounding-sphere radius and the growth step
    std::vector<std::pair<std::string, double>> phases; // name, seconds
    std::vector<std::string> written;
};

// Checks the options that need no scene (output extensions, the leaf mode's needs) before any work.
void checkGrowOptions(const GrowOptions& options);
GrowSummary runGrow(const GrowOptions& options, const IvyDriver& ivy, TerminalProgress* progress = nullptr);
std::string formatSummary(const GrowSummary& summary);

// A seed on the climb mesh where a plant would stand: the side face lowest down, a little in
// front of it. Used when no --seed is given.
Point3 chooseSeed(INode* climb);
