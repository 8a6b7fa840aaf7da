#include "grow_command.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include "app_error.h"
#include "atomic_file.h"
#include "builtin_scene.h"
#include "crt_rand.h"
#include "interface.h"
#include "ivy_materials.h"
#include "max_exceptions.h"
#include "object.h"
#include "progress_terminal.h"
#include "resource_budget.h"
#include "scene_export.h"
#include "scene_import.h"
#include "values.h"

LeafMode parseLeafMode(const std::string& text) {
    if (text == "instance") return LeafMode::Instance;
    if (text == "copy") return LeafMode::Copy;
    if (text == "old") return LeafMode::Old;
    if (text == "none") return LeafMode::None;
    throw AppError("--leaves takes instance, copy, old or none, not '" + text + "'");
}

const std::vector<std::pair<std::string, std::string>>& commandDefaults() {
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"ivysize", "1"},
        {"branchsize", "0.2"},
        {"leavesize", "5"},
        {"adhesionweight", "0.5"},
        {"maxfloatlength", "0.25"},
        {"maxadhesiondistance", "0.5"},
        {"branchingprobability", "0.75"},
        {"leafprobability", "0.5"},
        {"leafmultiplier", "2"},
    };
    return defaults;
}

int autoIterations(float height, float radius, float stepLength, int seeds) {
    if (!(stepLength > 0.0f) || !std::isfinite(stepLength)) return kMinIterations;
    const double travel = static_cast<double>(std::max(height, radius)) * kClimbHeights / stepLength;
    const double n = travel / std::sqrt(static_cast<double>(std::max(seeds, 1)));
    if (!std::isfinite(n)) return kMaxIterations;
    return static_cast<int>(std::clamp(std::lround(n), static_cast<long>(kMinIterations), static_cast<long>(kMaxIterations)));
}

namespace {

using Clock = std::chrono::steady_clock;

// ZB_Ivy's fixed size factor: the growth step is kSizeFactor * ivysize * radius.
constexpr float kSizeFactor = 0.0127f;

// Whether --set names the property (names match as the script engine matches them: case ignored).
bool assigns(const std::vector<std::string>& assignments, const std::string& property) {
    for (const std::string& a : assignments) {
        std::string name = a.substr(0, a.find('='));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name.size() == property.size() &&
            std::equal(name.begin(), name.end(), property.begin(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
            }))
            return true;
    }
    return false;
}

float climbHeight(INode* climb) {
    ObjectState os = climb->EvalWorldState(0, TRUE);
    Object* tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
    if (!tri) return 0.0f;
    Matrix3 tm = climb->GetObjectTM(0);
    Box3 box = static_cast<TriObject*>(tri)->GetMesh().getBoundingBox(&tm);
    if (tri != os.obj) tri->DeleteThis();
    return box.IsEmpty() ? 0.0f : box.pmax.z - box.pmin.z;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void addPhase(GrowSummary& s, const std::string& name, double secs) {
    for (auto& p : s.phases)
        if (p.first == name) {
            p.second += secs;
            return;
        }
    s.phases.emplace_back(name, secs);
}

INode* nodeOf(const FPValue& v) {
    if (v.type == TYPE_INODE) return v.n;
    if (v.type == TYPE_VALUE && v.v && v.v->tag() == ValueTag::Node) return static_cast<MAXNode*>(v.v)->to_node();
    return nullptr;
}

int faceCount(INode* node) {
    if (!node) return 0;
    ObjectState os = node->EvalWorldState(GetCOREInterface()->GetTime(), TRUE);
    if (!os.obj || os.obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !os.obj->CanConvertToType(triObjectClassID))
        return 0;
    Object* tri = os.obj->ConvertToType(0, triObjectClassID);
    if (!tri) return 0;
    int n = static_cast<TriObject*>(tri)->GetMesh().getNumFaces();
    if (tri != os.obj) tri->DeleteThis();
    return n;
}

// Nodes of all roots, from the nested arrays getIvyData returns.
int countNodes(const FPValue& data) {
    if (data.type != TYPE_VALUE || !data.v || data.v->tag() != ValueTag::Array) return 0;
    const auto* roots = static_cast<const Array*>(data.v);
    int n = 0;
    for (int r = 0; r < roots->size(); ++r) {
        const Value* root = (*roots)[r];
        if (root->tag() != ValueTag::Array) continue;
        const auto* entry = static_cast<const Array*>(root);
        if (entry->size() > 0 && (*entry)[0]->tag() == ValueTag::Array)
            n += static_cast<const Array*>((*entry)[0])->size();
    }
    return n;
}

INode* makeSeedNode(const Point3& p) {
    Interface* ip = GetCOREInterface();
    INode* node = ip->CreateObjectNode(CreateNewTriObject());
    std::string name = "IvySeed";
    ip->MakeNameUnique(name);
    node->SetName(name);
    Matrix3 tm(TRUE);
    tm.SetTrans(p);
    node->SetNodeTM(0, tm);
    node->Hide(true);
    return node;
}

bool wantsScene(const std::string& path) { return !path.empty(); }

} // namespace

Point3 chooseSeed(INode* climb) {
    ObjectState os = climb->EvalWorldState(0, TRUE);
    Object* tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
    if (!tri) throw AppError("the climb object has no surface to seed on");
    const Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
    Matrix3 tm = climb->GetObjectTM(0);
    Box3 box = mesh.getBoundingBox(&tm);
    float height = box.pmax.z - box.pmin.z;
    float diag = Length(box.pmax - box.pmin);
    // Faces near the bottom, preferring those that stand upright (a wall's foot, not its sole).
    float bestScore = 1e30f;
    Point3 best = box.Center(), bestNormal(0.0f, 0.0f, 1.0f);
    for (const Face& f : mesh.faces) {
        Point3 a = mesh.verts[f.v[0]] * tm, b = mesh.verts[f.v[1]] * tm, c = mesh.verts[f.v[2]] * tm;
        Point3 n = CrossProd(b - a, c - a);
        if (LengthSquared(n) == 0.0f) continue;
        n = Normalize(n);
        Point3 centre = (a + b + c) / 3.0f;
        float low = height > 0.0f ? (centre.z - box.pmin.z) / height : 0.0f;
        float score = low + 0.3f * std::fabs(n.z);
        if (score < bestScore) {
            bestScore = score;
            best = centre;
            bestNormal = n;
        }
    }
    if (tri != os.obj) tri->DeleteThis();
    return best + bestNormal * (diag * 0.005f);
}

void checkGrowOptions(const GrowOptions& o) {
    if (o.iterations && *o.iterations < 0) throw AppError("--iterations must be 0 or more");
    if (!o.outFile.empty()) {
        std::string ext = fileExtension(o.outFile);
        const auto& exts = exportExtensions();
        if (std::find(exts.begin(), exts.end(), ext) == exts.end()) {
            std::string list;
            for (const std::string& e : exts) list += (list.empty() ? "." : ", .") + e;
            throw AppError("--out '" + o.outFile + "': unknown format (use " + list + ")");
        }
    }
    if (o.compress && !o.outFile.empty() && fileExtension(o.outFile) != "glb" && fileExtension(o.outFile) != "gltf")
        throw AppError("--compress is for glTF output (.glb, .gltf), not '" + o.outFile + "'");
    if (!o.renderFile.empty() && fileExtension(o.renderFile) != "png")
        throw AppError("--render '" + o.renderFile + "': pictures are written as .png");
    if (!o.outFile.empty()) checkWritable(o.outFile);
    if (!o.renderFile.empty()) checkWritable(o.renderFile);
}

GrowSummary runGrow(const GrowOptions& o, const IvyDriver& ivy, TerminalProgress* progress) {
    checkGrowOptions(o);
    GrowSummary s;
    Interface* ip = GetCOREInterface();

    auto t0 = Clock::now();
    INode* climb = nullptr;
    std::vector<Point3> seeds = o.seeds;
    UpAxis exportUp = o.up;
    if (o.climbFile.empty()) {
        BuiltinScene scene = buildGardenWall();
        if (o.units) convertUnits(scene, *o.units);
        climb = scene.climb;
        if (seeds.empty()) seeds = scene.seeds;
    } else {
        ImportResult imported = importScene(o.climbFile, o.up, o.units);
        climb = imported.node;
        if (exportUp == UpAxis::Auto) exportUp = imported.fileUp;
        s.climbDeclared = imported.declaredFaces;
        if (climb->GetMtl() == nullptr) climb->SetMtl(NewStdMat("climb", Color(0.7f, 0.7f, 0.7f)));
    }
    if (climb->GetMtl() == nullptr) climb->SetMtl(NewStdMat("climb", Color(1.0f, 1.0f, 1.0f)));
    s.climbTriangles = faceCount(climb);
    if (seeds.empty()) {
        seeds.push_back(chooseSeed(climb));
        s.seedChosen = true;
    }
    s.seeds = seeds;
    addPhase(s, "scene", seconds(t0));

    if (o.randomSeed) crt_srand(*o.randomSeed);

    // A run that would not fit in memory stops with one line instead of being killed.
    std::string budgetError;
    const std::optional<std::size_t> budgetBytes = budget::memoryBudget(&budgetError);
    if (!budgetBytes) throw AppError(budgetError);
    const budget::Leaves leafKind = o.leaves == LeafMode::None       ? budget::Leaves::None
                                    : o.leaves == LeafMode::Instance ? budget::Leaves::Instance
                                    : o.leaves == LeafMode::Copy     ? budget::Leaves::Copy
                                                                     : budget::Leaves::Old;
    std::size_t nodesBefore = 0; // grown for earlier seeds, still in the scene

    std::unique_ptr<FrameRecorder> frames;
    if (!o.framesDir.empty()) frames = std::make_unique<FrameRecorder>(o.framesDir, RenderSize{640, 480});

    for (size_t k = 0; k < seeds.size(); ++k) {
        auto tSetup = Clock::now();
        ivy.call("initIvy");
        for (const auto& [name, value] : commandDefaults()) ivy.assign(name + "=" + value);
        for (const std::string& a : o.assignments) ivy.assign(a);
        INode* seedNode = makeSeedNode(seeds[k]);
        ivy.call("setSeedNode", {FPValue::Node(seedNode)});
        FPValue ok = ivy.call("setClimbNode", {FPValue::Node(climb)});
        if (!(ok.type == TYPE_bool ? ok.b : ok.i != 0)) throw AppError("the climb object cannot be used as a surface");
        const float radius = ivy.call("getBoundingSphereRadius").f;
        if (!assigns(o.assignments, "distancereduction"))
            ivy.set("distancereduction", FPValue::Float(kDistanceReductionPerRadius * radius));
        const float step = kSizeFactor * ivy.get("ivysize").f * radius;
        const int iterations = o.iterations ? *o.iterations : autoIterations(climbHeight(climb), radius, step, static_cast<int>(seeds.size()));
        s.iterations.push_back(iterations);
        s.iterationsChosen = !o.iterations;
        s.radius = radius;
        s.stepLength = step;
        ivy.call("setLeavesInstanceMode", {FPValue::Bool(o.leaves == LeafMode::Instance)});
        ivy.set("leafOldAlgorithm", FPValue::Bool(o.leaves == LeafMode::Old));
        if (frames) ivy.call("registerDisplayRedraw");
        addPhase(s, "setup", seconds(tSetup));

        auto tGrow = Clock::now();
        std::string title = seeds.size() > 1 ? "Growing " + std::to_string(k + 1) + "/" + std::to_string(seeds.size())
                                             : std::string("Growing");
        if (progress) progress->start(title, iterations);
        int done = 0;
        budget::GrowthBound bound;
        const int leafMultiplier = ivy.get("leafmultiplier").i;
        const float leafProbability = ivy.get("leafprobability").f;
        auto checkBudget = [&](std::size_t nodes) {
            budget::Use use{nodesBefore + nodes,
                            leafKind == budget::Leaves::None ? 0
                                                             : budget::leafUpperBound(nodesBefore + nodes, leafMultiplier, leafProbability),
                            leafKind};
            std::string over = budget::overBudget(use, *budgetBytes);
            if (!over.empty()) throw AppError(over);
        };
        for (; done < iterations; ++done) {
            if (TerminalProgress::interrupted()) throw AppError("interrupted");
            if (o.keepGrowing && !o.keepGrowing(static_cast<int>(k), done)) break;
            const int rootsNow = ivy.call("getRootsCount").i;
            checkBudget(bound.next(rootsNow));
            ivy.call("grow");
            bound.afterGrow(ivy.call("getRootsCount").i);
            if (progress) progress->update(done + 1);
        }
        nodesBefore += bound.nodes;
        if (progress) progress->end();
        s.iterationsDone += done;
        if (frames) ivy.call("unregisterDisplayRedraw");
        addPhase(s, "growth", seconds(tGrow));

        s.roots += ivy.call("getRootsCount").i;
        s.nodes += countNodes(ivy.call("getIvyData"));

        auto tBranches = Clock::now();
        ivy.call("drawBranches", {FPValue::Int(1)});
        s.triangles += faceCount(nodeOf(ivy.call("getBranchesMesh")));
        addPhase(s, "branches", seconds(tBranches));

        if (o.leaves != LeafMode::None) {
            auto tLeaves = Clock::now();
            ivy.call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
            s.leaves += ivy.call("getLeavesCount").i;
            if (o.leaves == LeafMode::Instance) {
                FPValue list = ivy.call("getLeavesNodes");
                if (list.type == TYPE_VALUE && list.v && list.v->tag() == ValueTag::Array) {
                    const auto* a = static_cast<const Array*>(list.v);
                    int perLeaf = a->size() > 0 ? faceCount(static_cast<MAXNode*>((*a)[0])->to_node()) : 0;
                    s.triangles += perLeaf * a->size();
                }
            } else {
                s.triangles += faceCount(nodeOf(ivy.call("getLeavesMesh")));
            }
            addPhase(s, "leaves", seconds(tLeaves));
        }

        auto tSplines = Clock::now();
        ivy.call("drawSplines");
        addPhase(s, "splines", seconds(tSplines));
        ivy.call("cleanUP");
        if (TerminalProgress::interrupted()) throw AppError("interrupted");
    }
    if (frames) {
        std::string gif = frames->finish();
        s.written.push_back(o.framesDir + "/ (" + std::to_string(frames->frames()) + " frames)");
        if (!gif.empty()) s.written.push_back(gif);
    }
    dressIvyNodes();

    if (wantsScene(o.outFile)) {
        auto tExport = Clock::now();
        ExportOptions eo;
        eo.up = exportUp;
        eo.gpuInstancing = o.gpuInstancing;
        eo.fbxBinary = o.fbxBinary;
        eo.ageAsColor = o.ageAsColor;
        eo.compress = o.compress;
        if (!o.includeClimb) eo.exclude.insert(climb->GetHandle());
        exportScene(o.outFile, eo);
        s.written.push_back(o.outFile);
        addPhase(s, "export", seconds(tExport));
    }
    if (!o.renderFile.empty()) {
        auto tRender = Clock::now();
        if (!o.includeClimb) climb->Hide(true);
        renderScene(o.renderFile, o.renderSize, ip->GetTime());
        if (!o.includeClimb) climb->Hide(false);
        s.written.push_back(o.renderFile);
        addPhase(s, "render", seconds(tRender));
    }
    return s;
}

std::string formatSummary(const GrowSummary& s) {
    std::ostringstream out;
    char buf[160];
    for (const Point3& p : s.seeds) {
        std::snprintf(buf, sizeof buf, "seed %s(%.4g, %.4g, %.4g)\n", s.seedChosen ? "chosen on the surface " : "",
                      p.x, p.y, p.z);
        out << buf;
    }
    if (!s.iterations.empty()) {
        std::snprintf(buf, sizeof buf, "iterations %d%s (bounding radius %.4g, step %.4g)\n", s.iterations.front(),
                      s.iterationsChosen ? " per seed, chosen for the climb object's size" : " per seed", s.radius,
                      s.stepLength);
        out << buf;
    }
    std::snprintf(buf, sizeof buf, "climb mesh: %d triangles", s.climbTriangles);
    out << buf;
    // A polygon stands for one or more triangles: fewer triangles than records means some were lost.
    if (s.climbDeclared > s.climbTriangles)
        out << " (fewer than the " << s.climbDeclared << " faces its file declares: the others are degenerate)";
    out << "\n";
    std::snprintf(buf, sizeof buf, "roots %d, nodes %d, leaves %d, triangles %d\n", s.roots, s.nodes, s.leaves,
                  s.triangles);
    out << buf;
    out << "time";
    double total = 0.0;
    for (const auto& [name, secs] : s.phases) {
        std::snprintf(buf, sizeof buf, " %s %.2fs,", name.c_str(), secs);
        out << buf;
        total += secs;
    }
    std::snprintf(buf, sizeof buf, " total %.2fs\n", total);
    out << buf;
    for (const std::string& w : s.written) out << "wrote " << w << "\n";
    return out.str();
}
