#pragma once
// The main job: grow ivy on a scene (the built-in garden wall or an imported file) from one or
// more seeds, build branches, leaves and splines through ZB_Ivy, and write the results.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "app_error.h"
#include "ivy_driver.h"
#include "ivy_looks.h"
#include "resource_budget.h"
#include "scene_import.h"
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
// The most --iterations takes: far beyond any run that fits in memory (the budget stops those).
constexpr int kIterationLimit = 10000000;
int autoIterations(float height, float radius, float stepLength, int seeds);

struct GrowOptions {
    std::string climbFile;          // empty: the built-in garden wall
    std::vector<Point3> seeds;      // one ivy per seed, in the climb file's coordinates; empty: the scene's own or one chosen on it
    std::string seedObject;         // one more seed, chosen on this named object of the climb file
    int seedCount = 0;              // more seeds chosen along the foot of the climb surface
    std::optional<int> iterations;  // empty: autoIterations of the climb object
    std::vector<std::string> assignments; // NAME=VALUE, after the command defaults
    LeafMode leaves = LeafMode::Instance;
    // Which outputs each seed's grown model builds (leaves: unless LeafMode::None). The viewer
    // grows first and builds on request; the command builds all.
    bool buildBranches = true, buildSplines = true;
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
    bool animate = false;           // glTF: the growth as an animation
    float animateSeconds = 5.0f;    // its length
    RenderSize renderSize;
    std::string savePreset;         // write the run's property values here as a preset
    std::string leafMesh;           // the leaf custom node, from any readable mesh file
    IvyLooks looks;                 // leaf texture, bark and leaf colours
    bool createOutDir = false;      // make outFile's folder when it is missing (the default out/)
    View view = View::Default;       // of --render, --turntable and --growth-movie
    int turntable = 0;               // pictures around the scene, next to --render; 0: none
    std::string movieFile;           // empty: no growth movie
    int movieFrames = 90;
    // Asked after every growth iteration of every seed; false stops the growth there (the outputs
    // are still built from what has grown). Resource limits hook in here.
    std::function<bool(int seed, int iteration)> keepGrowing;
    // Told when a seed's growth has ended, while its model still holds it (before its outputs).
    std::function<void(int seed)> seedGrown;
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
    std::vector<int> perSeedLeaves;
    int branchTriangles = 0;           // of the last seed's branch mesh
    std::vector<std::string> warnings; // printed as they arise, kept for callers
    std::vector<std::string> notes;    // what cut the run short
    bool partial = false;              // growth or a leaf build was cut short by an interrupt
    bool partialUnchosen = false;      // ... and nobody chose to keep that (no terminal)
    std::size_t peakBytes = 0, budgetBytes = 0;
};

// The user chose to quit at an interrupt.
struct Interrupted : AppError {
    Interrupted() : AppError("interrupted") {}
};

// The steps of runGrow, for callers that run them one by one.
struct ClimbScene {
    INode* climb = nullptr;
    std::vector<Point3> seeds; // in the host's Z-up coordinates
    bool seedsChosen = false;
    UpAxis fileUp = UpAxis::Z, exportUp = UpAxis::Auto;
    INode* leafNode = nullptr; // --leaf-mesh: kept out of the outputs
    std::vector<ImportedObject> objects; // the climb file's named objects
    long long declaredFaces = -1;        // faces the climb file declares, where it says
};
ClimbScene loadClimbScene(const GrowOptions& options);
// A host point in the climb file's coordinates.
Point3 toFileCoordinates(const ClimbScene& scene, const Point3& p);

struct SeedPlan {
    float radius = 0.0f, step = 0.0f;
    int iterations = 0;
};
// initIvy, the command defaults and --set, seed and climb nodes, the derived lengths. Refuses
// values that make no ivy; adds warnings for values that change nothing.
SeedPlan setUpModel(const IvyDriver& ivy, const GrowOptions& options, const ClimbScene& scene, const Point3& seed,
                    std::vector<std::string>* warnings);
std::vector<std::string> checkModelValues(const IvyDriver& ivy, const GrowOptions& options);

struct GrowthResult {
    int done = 0;
    bool interrupted = false, kept = false, keptByUser = false;
    std::size_t nodeBound = 0, leafBound = 0;
    bool singleNodeRoot = true; // the last call started a root that has only its first node
};
class GrowthRecorder;
// movie: when given, told before each iteration (the growth movie's node ages); seedIndex: which
// of the run's seeds this is, as keepGrowing is told.
GrowthResult growSeed(const IvyDriver& ivy, const GrowOptions& options, int iterations, const std::string& title,
                      const budget::Watch& watch, TerminalProgress* progress, GrowthRecorder* movie = nullptr,
                      int seedIndex = 0);
// Branches, leaves and splines of the grown model.
void buildSeedOutputs(const IvyDriver& ivy, const GrowOptions& options, const GrowthResult& growth,
                      const budget::Watch& watch, GrowSummary& summary, TerminalProgress* progress);
// The scene file and the picture.
// `growth` (when there is one) gives --animate the order in which the ivy grew.
void writeOutputs(const GrowOptions& options, const ClimbScene& scene, const budget::Watch& watch,
                  GrowSummary& summary, TerminalProgress* progress, const GrowthRecorder* growth = nullptr);
budget::Leaves budgetLeafKind(LeafMode mode);

// All the property assignments of a run: the command defaults, then the user's (preset and --set).
std::vector<std::string> runAssignments(const GrowOptions& options);
// Writes options.savePreset.
void savePreset(const IvyDriver& ivy, const GrowOptions& options);

// Checks the options that need no scene (output extensions, the leaf mode's needs) before any work.
void checkGrowOptions(const GrowOptions& options);
// A run that writes a scene file or a picture resets the plug-in's model (initIvy) once its seeds
// are built, to free the model's copy of the climb mesh; otherwise the last seed's model stays.
GrowSummary runGrow(const GrowOptions& options, const IvyDriver& ivy, TerminalProgress* progress = nullptr);
std::string formatSummary(const GrowSummary& summary);

// A seed on the climb mesh where a plant would stand: the side face lowest down, a little in
// front of it. Used when no --seed is given.
Point3 chooseSeed(INode* climb);
// The same among the faces [firstFace, endFace) (endFace -1: to the last).
Point3 chooseSeedIn(INode* climb, int firstFace, int endFace);
// n seeds spread along the lowest part of the climb surface that faces sideways.
std::vector<Point3> chooseSeeds(INode* climb, int n);
// The distance from p to the climb surface, and the nearest point on it.
float nearestSurfacePoint(INode* climb, const Point3& p, Point3* nearest);

// Files a format writes beside the scene file (a .gltf's .bin, an .obj's .mtl and texture).
// Those written since the given time are listed.
std::vector<std::string> sideFiles(const std::string& outFile, std::filesystem::file_time_type since);
// "cannot write 'FILE': the disk is full" when the file's folder has less room than the file
// would need (or 1 MiB).
std::optional<std::string> diskFullMessage(const std::string& file, double expectedBytes);
