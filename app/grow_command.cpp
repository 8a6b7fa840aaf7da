/*
 * Turns one set of command options into ivy grown over a climb object, and writes the files asked
 * for. runGrow drives it: options are checked, the climb scene is loaded with its seeds, then for
 * each seed a model is set up, grown and built into branches, leaves and splines before the next
 * seed starts. All seeds go through the same IvyDriver, so the calls on it must keep their order.
 * Totals, timings, notes and written files gather in one GrowSummary, which formatSummary turns
 * into text. The memory budget is checked before the heavy steps, and unusable input ends the run
 * with an AppError.
 */
#include "grow_command.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include "app_error.h"
#include "atomic_file.h"
#include "builtin_scene.h"
#include "crt_rand.h"
#include "describe.h"
#include "frame_movie.h"
#include "growth_movie.h"
#include "presets.h"
#include "interface.h"
#include "interrupts.h"
#include "ivy_materials.h"
#include "max_exceptions.h"
#include "node_count.h"
#include "object.h"
#include "output_checks.h"
#include "progress_terminal.h"
#include "random_device.h"
#include "resource_budget.h"
#include "scene_export.h"
#include "scene_import.h"
#include "nearest_surface.h"
#include "values.h"
#include "win_ui.h"

// The match is exact, so "Copy" or an empty string is refused rather than taken as some default.
LeafMode parseLeafMode(const std::string& text) {
    if (text == "instance") return LeafMode::Instance;
    if (text == "copy") return LeafMode::Copy;
    if (text == "old") return LeafMode::Old;
    if (text == "none") return LeafMode::None;
    throw AppError("--leaves takes instance, copy, old or none, not '" + text + "'");
}

// Values are kept as text because they go through the same name=value assignments as the user's
// own --set. runAssignments puts them first, which lets a user's value for the same property
// replace them.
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

// Iterations needed for a stem to cover kClimbHeights times the larger of height and radius, one
// stepLength at a time. The work is shared between seeds by the square root of their number: four
// seeds each get half of what a single seed would, nine get a third. The result stays within
// kMinIterations and kMaxIterations.
int autoIterations(float height, float radius, float stepLength, int seeds) {
    // Written as a negated comparison so that NaN is caught along with zero and negative steps;
    // dividing by any of these would give a meaningless count.
    if (!(stepLength > 0.0f) || !std::isfinite(stepLength)) return kMinIterations;
    const double travel = static_cast<double>(std::max(height, radius)) * kClimbHeights / stepLength;
    const double n = travel / std::sqrt(static_cast<double>(std::max(seeds, 1)));
    // This must come before lround, whose result is unspecified for infinity or NaN.
    if (!std::isfinite(n)) return kMaxIterations;
    return static_cast<int>(std::clamp(std::lround(n), static_cast<long>(kMinIterations), static_cast<long>(kMaxIterations)));
}

namespace {

using Clock = std::chrono::steady_clock;

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

// ZB_Ivy's fixed size factor: the growth step is kSizeFactor * ivysize * radius.
constexpr float kSizeFactor = 0.0127f;

// Whether --set names the property (names match as the script engine matches them: case ignored).
bool assigns(const std::vector<std::string>& assignments, const std::string& property) {
    // An entry's name is what stands before its first '=', without surrounding blanks: " IvySize =
    // 2" gives "IvySize" and matches ivysize. Without an '=', find returns npos and the whole
    // entry is the name.
    for (const std::string& a : assignments) {
        std::string name = a.substr(0, a.find('='));
        name.erase(0, name.find_first_not_of(" \t"));
        // For a name of nothing but blanks, the line above has already emptied it; here npos + 1
        // wraps to 0 and the erase does nothing harmful.
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name.size() == property.size() &&
            std::equal(name.begin(), name.end(), property.begin(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
            }))
            return true;
    }
    return false;
}

// World-space extent along z at time 0. Without a usable mesh it is 0, and autoIterations then
// goes by the radius, as it takes the larger of the two.
float climbHeight(INode* climb) {
    ObjectState os = climb->EvalWorldState(0, TRUE);
    Object* tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
    if (!tri) return 0.0f;
    Matrix3 tm = climb->GetObjectTM(0);
    Box3 box = static_cast<TriObject*>(tri)->GetMesh().getBoundingBox(&tm);
    // ConvertToType may hand back the object itself or a new one. Only a new one belongs to the
    // caller, and deleting the other would destroy the scene's own object. The box was copied out
    // beforehand, so it outlives the mesh.
    if (tri != os.obj) tri->DeleteThis();
    return box.IsEmpty() ? 0.0f : box.pmax.z - box.pmin.z;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Adds to a phase that already has this name, so "growth" for three seeds becomes one entry with
// their summed time. Phases keep the order of their first use, which is the order formatSummary
// prints.
void addPhase(GrowSummary& s, const std::string& name, double secs) {
    for (auto& p : s.phases)
        if (p.first == name) {
            p.second += secs;
            return;
        }
    s.phases.emplace_back(name, secs);
}

// A node can come back from the interface either as a plain node or wrapped in a script value, and
// both are unwrapped here. Anything else gives null, which faceCount counts as 0 triangles.
INode* nodeOf(const FPValue& v) {
    if (v.type == TYPE_INODE) return v.n;
    if (v.type == TYPE_VALUE && v.v && v.v->tag() == ValueTag::Node) return static_cast<MAXNode*>(v.v)->to_node();
    return nullptr;
}

// Triangles of the node at the current time. Null nodes, non-geometry and objects that cannot
// become a triangle mesh count as 0, so callers can add the result without testing it.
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

// The seed is handed to the model as a node, and the place is carried by its transform; no
// geometry is put into the object. A fresh node is made on each setUpModel call, hence the unique
// name, and it is hidden so that it does not show in the scene.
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

// An end face of -1 stands for the whole mesh.
Point3 chooseSeed(INode* climb) { return chooseSeedIn(climb, 0, -1); }

// Scores each face in [firstFace, endFace) by its relative height plus 0.3 times |normal z|, and
// takes the lowest score. An upright face a tenth of the way up scores 0.1 and beats a level face
// at the very bottom, which scores 0 + 0.3. The height is relative to the range's own box, not to
// that of the whole mesh.
Point3 chooseSeedIn(INode* climb, int firstFace, int endFace) {
    ObjectState os = climb->EvalWorldState(0, TRUE);
    Object* tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
    if (!tri) throw AppError("the climb object has no surface to seed on");
    const Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
    Matrix3 tm = climb->GetObjectTM(0);
    const int faces = static_cast<int>(mesh.faces.size());
    // The end is cut to the face count before first is clamped against it, so a range outside the
    // mesh turns into an empty one instead of reading past the faces.
    const int end = endFace < 0 ? faces : std::min(endFace, faces), first = std::clamp(firstFace, 0, end);
    // The box of the faces seeded on: "lowest" is within them (a named object of a scene).
    Box3 box;
    for (int i = first; i < end; ++i)
        for (int k = 0; k < 3; ++k) box += mesh.verts[mesh.faces[static_cast<size_t>(i)].v[k]] * tm;
    // With an empty face range the whole mesh's box is used. No face is scored then, and the point
    // returned is that box's centre, raised slightly along z.
    if (box.IsEmpty()) box = mesh.getBoundingBox(&tm);
    float height = box.pmax.z - box.pmin.z;
    float diag = Length(box.pmax - box.pmin);
    // Faces near the bottom, preferring those that stand upright (a wall's foot, not its sole).
    float bestScore = 1e30f;
    // These starting values are what is returned when every face in the range is degenerate.
    Point3 best = box.Center(), bestNormal(0.0f, 0.0f, 1.0f);
    for (int i = first; i < end; ++i) {
        const Face& f = mesh.faces[static_cast<size_t>(i)];
        Point3 a = mesh.verts[f.v[0]] * tm, b = mesh.verts[f.v[1]] * tm, c = mesh.verts[f.v[2]] * tm;
        Point3 n = CrossProd(b - a, c - a);
        // A triangle without area has a zero cross product, which gives no direction to normalize.
        if (LengthSquared(n) == 0.0f) continue;
        n = Normalize(n);
        Point3 centre = (a + b + c) / 3.0f;
        // A flat, level range has no height to divide by, so its faces are ranked by uprightness
        // alone.
        float low = height > 0.0f ? (centre.z - box.pmin.z) / height : 0.0f;
        float score = low + 0.3f * std::fabs(n.z);
        // The strict comparison lets the first of equally good faces win, so the choice follows
        // face order and is repeatable.
        if (score < bestScore) {
            bestScore = score;
            best = centre;
            bestNormal = n;
        }
    }
    if (tri != os.obj) tri->DeleteThis();
    // Lifts the point off the surface along the face normal by half a percent of the box diagonal:
    // 0.05 for a diagonal of 10. The side it lands on follows from the winding of the face's
    // vertices.
    return best + bestNormal * (diag * 0.005f);
}

namespace {

// The climb mesh in world coordinates, for as long as the object lives.
struct WorldMesh {
    // Throwing from here is why the null test needs no counterpart in the destructor: a
    // constructor that throws leaves no object to destroy, and methods can rely on tri being set.
    explicit WorldMesh(INode* climb) : os(climb->EvalWorldState(0, TRUE)), tm(climb->GetObjectTM(0)) {
        tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
        if (!tri) throw AppError("the climb object has no surface to seed on");
    }
    ~WorldMesh() {
        // Only a mesh made by the conversion is deleted; when tri is the object from the world
        // state, the scene still owns it.
        if (tri != os.obj) tri->DeleteThis();
    }
    // The reference is good only while this WorldMesh lives, since a converted mesh goes with it.
    const Mesh& mesh() const { return static_cast<TriObject*>(tri)->GetMesh(); }
    ObjectState os;
    Object* tri = nullptr;
    Matrix3 tm;
};

} // namespace

// Tests every face, so the cost grows with the mesh. Squared distances are compared and the root
// is taken once at the end. On a mesh without faces, nearest is left untouched and the distance
// returned is about 1e15, larger than any ordinary reach.
float nearestSurfacePoint(INode* climb, const Point3& p, Point3* nearest) {
    WorldMesh w(climb);
    const Mesh& mesh = w.mesh();
    float best = 1e30f;
    for (const Face& f : mesh.faces) {
        const Point3 q = closestOnTriangle(p, mesh.verts[f.v[0]] * w.tm, mesh.verts[f.v[1]] * w.tm, mesh.verts[f.v[2]] * w.tm);
        const float d = LengthSquared(q - p);
        if (d < best) {
            best = d;
            if (nearest) *nearest = q;
        }
    }
    return std::sqrt(best);
}

// Picks n points, for n of 1 or more, that are low on upright faces and spread well apart.
// Candidates are ranked as in chooseSeed, cut to a low band, and then taken one by one, each as
// far as possible from those before it.
std::vector<Point3> chooseSeeds(INode* climb, int n) {
    WorldMesh w(climb);
    const Mesh& mesh = w.mesh();
    const Box3 box = mesh.getBoundingBox(&w.tm);
    const float height = box.pmax.z - box.pmin.z, diag = Length(box.pmax - box.pmin);
    struct Candidate {
        float score;
        Point3 at;
    };
    // Points on faces that stand upright (|normal z| small), lowest first, as chooseSeed ranks
    // them: ten points spread over each face on meshes of up to 20 000 faces, the centres above.
    const int grid = mesh.faces.size() <= 20000 ? 4 : 1;
    std::vector<Candidate> ranked;
    for (const Face& f : mesh.faces) {
        Point3 a = mesh.verts[f.v[0]] * w.tm, b = mesh.verts[f.v[1]] * w.tm, c = mesh.verts[f.v[2]] * w.tm;
        Point3 nrm = CrossProd(b - a, c - a);
        if (LengthSquared(nrm) == 0.0f) continue;
        nrm = Normalize(nrm);
        // A normal z of 0.5 is a face leaning 30 degrees from the vertical; anything flatter, such
        // as a floor or the top of a wall, is left out altogether.
        if (std::fabs(nrm.z) > 0.5f) continue;
        for (int i = 0; i < grid; ++i)
            for (int j = 0; i + j < grid; ++j) {
                // The offset of a third keeps points off the edges. With a grid of 4 the first is
                // u = v = 1/12, and the farthest along u is 10/12 with v at 1/12; their sum of
                // 11/12 stays below 1, so the point is inside the triangle.
                const float u = (i + 1.0f / 3.0f) / grid, v = (j + 1.0f / 3.0f) / grid;
                const Point3 at = a + (b - a) * u + (c - a) * v;
                const float low = height > 0.0f ? (at.z - box.pmin.z) / height : 0.0f;
                ranked.push_back({low + 0.3f * std::fabs(nrm.z), at + nrm * (diag * 0.005f)});
            }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
    // Among the lowest part (a tenth of the height above the best), greedily the candidate farthest
    // from those already taken.
    size_t pool = 0;
    while (pool < ranked.size() && ranked[pool].score <= ranked[0].score + 0.1f) ++pool;
    // The low band is widened to at least n candidates where that many exist: with two in the band
    // and n = 5, the five best are used. The ranked size caps it, so no index goes past the end.
    pool = std::min(ranked.size(), std::max(pool, static_cast<size_t>(n)));
    std::vector<Point3> seeds;
    // No face is upright, as on level ground. chooseSeed accepts any slope but gives the same
    // answer each time, so all n seeds then share one place.
    if (pool == 0) {
        for (int i = 0; i < n; ++i) seeds.push_back(chooseSeed(climb));
        return seeds;
    }
    // The best ranked candidate is the fixed start, and everything chosen after it is measured
    // from here.
    seeds.push_back(ranked[0].at);
    while (static_cast<int>(seeds.size()) < n) {
        // Starting below zero matters when candidates run out: those already taken have distance
        // 0, which still beats -1, so the loop repeats a point and reaches n.
        float farthest = -1.0f;
        size_t pick = 0;
        for (size_t i = 0; i < pool; ++i) {
            // A candidate counts by its distance to the closest seed already taken. With
            // candidates at 0, 4 and 10 on a line and 0 taken, 10 is picked next (squared distance
            // 100 against 16), then 4.
            float d = 1e30f;
            for (const Point3& s : seeds) d = std::min(d, LengthSquared(ranked[i].at - s));
            if (d > farthest) farthest = d, pick = i;
        }
        seeds.push_back(ranked[pick].at);
    }
    return seeds;
}

// Files an export may have left beside its main file, named after its stem: for a/ivy.gltf these
// are a/ivy.bin, a/ivy.mtl and a/ivy_ivyLeaf.png. Only those written at or after `since` are
// returned, so leftovers of an earlier run are not reported.
std::vector<std::string> sideFiles(const std::string& outFile, std::filesystem::file_time_type since) {
    namespace fs = std::filesystem;
    const fs::path out(outFile);
    const std::string stem = out.stem().string();
    std::vector<std::string> found;
    for (const std::string& name : {stem + ".bin", stem + ".mtl", stem + "_ivyLeaf.png"}) {
        const fs::path p = out.parent_path() / name;
        std::error_code ec;
        // With an error code nothing is thrown, and a failed last_write_time returns the earliest
        // possible time, which drops the file from the list.
        if (fs::exists(p, ec) && fs::last_write_time(p, ec) >= since) found.push_back(p.string());
    }
    return found;
}

// Explains a failed write when lack of space is the likely cause. It returns nothing if the file
// system cannot be asked or has room enough, and callers then fall back on their own message
// through value_or.
std::optional<std::string> diskFullMessage(const std::string& file, double expectedBytes) {
    const std::filesystem::path p(file);
    // A bare file name has no parent path, and an empty path cannot be queried, so the current
    // directory stands in.
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Multiplying as
    // doubles avoids integer overflow on large volumes.
    const double free = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
    // The failed write's staging folder is gone by now, so its space is free again: compare with
    // what the file would have needed.
    if (free >= std::max(1024.0 * 1024.0, expectedBytes)) return std::nullopt;
    return "cannot write '" + file + "': the disk is full (" + std::to_string(static_cast<long long>(free / 1024)) +
           " KiB free in " + dir + " once the partial file was removed)";
}

// Everything that can be judged from the options alone is judged here, before a scene is loaded or
// an iteration grown, so that a long run does not fail at its last step for a bad file name. The
// first problem found is the one thrown.
void checkGrowOptions(const GrowOptions& o) {
    if (o.iterations && (*o.iterations < 0 || *o.iterations > kIterationLimit))
        throw AppError("--iterations must be between 0 and " + std::to_string(kIterationLimit));
    if (!o.outFile.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(o.outFile, ec))
            throw AppError("--out '" + o.outFile + "' is a directory: give a file name such as '" +
                           (std::filesystem::path(o.outFile) / "ivy.glb").string() + "'");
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
    if (o.animate) {
        if (o.outFile.empty()) throw AppError("--animate needs --out FILE.glb or FILE.gltf");
        if (fileExtension(o.outFile) != "glb" && fileExtension(o.outFile) != "gltf")
            throw AppError("--animate is for glTF output (.glb, .gltf), not '" + o.outFile + "'");
        if (o.compress) throw AppError("--animate and --compress cannot go together: the animation's morph targets are written uncompressed");
    }
    // The negated range also refuses NaN. It is tested with or without --animate, so the value in
    // the options must be in range either way.
    if (!(o.animateSeconds > 0.0f && o.animateSeconds <= 3600.0f))
        throw AppError("--animate-seconds must be more than 0 and at most 3600");
    if (!o.renderFile.empty() && fileExtension(o.renderFile) != "png")
        throw AppError("--render '" + o.renderFile + "': pictures are written as .png");
    if (o.turntable < 0) throw AppError("--turntable must be 0 or more");
    if (o.turntable > 0 && o.renderFile.empty()) throw AppError("--turntable needs --render FILE.png (its pictures go next to it)");
    if (!o.movieFile.empty()) {
        const std::string ext = fileExtension(o.movieFile);
        if (ext != "gif" && ext != "mp4") throw AppError("--growth-movie '" + o.movieFile + "': movies are written as .gif or .mp4");
        if (o.movieFrames < 2 || o.movieFrames > 10000) throw AppError("--movie-frames must be 2 to 10000");
        // The movie is joined by an outside program only after all the growing is done, so its
        // presence is settled now.
        if (!canJoinFrames(ext))
            throw AppError(ext == "mp4" ? "--growth-movie '" + o.movieFile + "': writing .mp4 needs ffmpeg, which is not installed"
                                        : "--growth-movie '" + o.movieFile + "': writing .gif needs ffmpeg or ImageMagick's convert; neither is installed");
        checkWritable(o.movieFile);
    }
    // If the output folder is still to be created, a write test would fail for that reason alone.
    // It is skipped here, and runGrow makes it once the folder exists.
    if (!o.outFile.empty() && !(o.createOutDir && std::filesystem::path(o.outFile).has_parent_path() &&
                                !std::filesystem::exists(std::filesystem::path(o.outFile).parent_path())))
        checkWritable(o.outFile);
    if (!o.renderFile.empty()) checkWritable(o.renderFile);
    checkLooks(o.looks);
    if (!o.savePreset.empty()) {
        if (fileExtension(o.savePreset) != "json") throw AppError("--save-preset '" + o.savePreset + "': presets are .json files");
        checkWritable(o.savePreset);
    }
}

// Reads the values back from the model rather than from the options, so defaults and --set are
// judged together; it must therefore run after the assignments. Values that could grow or show
// nothing throw, while settings that merely have no effect come back as warnings.
std::vector<std::string> checkModelValues(const IvyDriver& ivy, const GrowOptions& o) {
    auto f = [&](const char* name) { return ivy.get(name).f; };
    if (!(f("ivysize") > 0.0f))
        throw AppError("ivysize must be above 0: it sets the growth step, and a step of 0 or less grows no ivy");
    if (!(f("branchsize") > 0.0f)) throw AppError("branchsize must be above 0: the branches would have no thickness");
    // With no leaves wanted, leaf settings have no effect and are not held against the user.
    if (o.leaves != LeafMode::None) {
        if (ivy.get("leafmultiplier").i < 0)
            throw AppError("leafmultiplier must be 0 or more: it is the number of leaf passes over the nodes");
        if (!(f("leavesize") > 0.0f)) throw AppError("leavesize must be above 0 (or use --leaves none)");
    }
    if (!(f("maxadhesiondistance") >= 0.0f)) throw AppError("maxadhesiondistance must be 0 or more");
    std::vector<std::string> warnings;
    for (const std::string& name : ivy.propertyNames())
        if (storedOnly(name) && assigns(o.assignments, name)) {
            const std::string m = propertyMeaning(name); // "stored only" or "stored only: use ..."
            // The text after the colon and its blank becomes the hint: "stored only: use x" has
            // its colon at 11, so substr(13) gives "use x". A meaning without a colon adds
            // nothing.
            const size_t colon = m.find(':');
            warnings.push_back("--set " + name + " is stored by the interface but changes nothing in the ivy" +
                               (colon == std::string::npos ? std::string() : " (" + m.substr(colon + 2) + ")"));
        }
    // setUpModel sets leafOldAlgorithm from --leaves after the assignments have run, so a value
    // given here would not last.
    if (assigns(o.assignments, "leafOldAlgorithm"))
        warnings.push_back("--set leafOldAlgorithm is overridden by --leaves (use --leaves old)");
    return warnings;
}

// Order is the rule here: assignments are carried out from first to last, so the user's must
// follow the command's defaults to win over them.
std::vector<std::string> runAssignments(const GrowOptions& o) {
    std::vector<std::string> all;
    for (const auto& [name, value] : commandDefaults()) all.push_back(name + "=" + value);
    all.insert(all.end(), o.assignments.begin(), o.assignments.end());
    return all;
}

// Needs a model that already holds the checked values. It disturbs that model, so the caller has
// to set it up again before growing.
void savePreset(const IvyDriver& ivy, const GrowOptions& o) {
    // distancereduction is derived from the scene unless given; --leaves sets leafOldAlgorithm.
    std::vector<std::string> skip = {"leafOldAlgorithm"};
    if (!assigns(o.assignments, "distancereduction")) skip.push_back("distancereduction");
    const std::string text = presetJson(ivy, runAssignments(o), "saved by tendrilla grow", o.iterations, skip);
    StagedOutput staged(o.savePreset);
    {
        // The text goes to the staged path and takes its final name only at commit, after the
        // write is known to be good.
        std::ofstream out(staged.mainPath());
        out << text;
        // Closing flushes the buffer, and a full disk may show up only then, so the stream is
        // tested after the close.
        out.close();
        if (!out) throw AppError(diskFullMessage(o.savePreset, 4096).value_or("cannot write '" + o.savePreset + "'"));
    }
    staged.commit();
}

// Seeds end up in a fixed order: those given, then the one for --seed-object, then those for the
// seed count. If none of these yields any, one is chosen on the surface, so the result has at
// least one seed.
ClimbScene loadClimbScene(const GrowOptions& o) {
    ClimbScene c;
    c.seeds = o.seeds;
    c.exportUp = o.up;
    if (o.climbFile.empty()) {
        BuiltinScene scene = buildGardenWall();
        if (o.units) convertUnits(scene, *o.units);
        c.climb = scene.climb;
        c.fileUp = UpAxis::Z;
        // The built-in scene's own seeds step in only when the user gave neither points nor a
        // count.
        if (c.seeds.empty() && o.seedCount == 0) c.seeds = scene.seeds;
    } else {
        ImportResult imported = importScene(o.climbFile, o.up, o.units);
        c.climb = imported.node;
        c.declaredFaces = imported.declaredFaces;
        c.fileUp = imported.fileUp;
        c.objects = imported.objects;
        // Without an explicit choice, the output keeps the up axis of the file that was read.
        if (c.exportUp == UpAxis::Auto) c.exportUp = imported.fileUp;
        if (c.climb->GetMtl() == nullptr) c.climb->SetMtl(NewStdMat("climb", Color(0.7f, 0.7f, 0.7f)));
    }
    // Gives the built-in wall a white material if it has none; an imported climb object already
    // got its grey one above.
    if (c.climb->GetMtl() == nullptr) c.climb->SetMtl(NewStdMat("climb", Color(1.0f, 1.0f, 1.0f)));
    if (!o.leafMesh.empty()) {
        c.leafNode = importScene(o.leafMesh, o.up).node;
        if (c.leafNode->GetMtl() == nullptr) c.leafNode->SetMtl(NewStdMat("ivyLeafMesh", Color(0.25f, 0.5f, 0.15f)));
    }
    // Seeds are given in the file's own coordinates: a Y-up file's points are turned as its mesh was.
    if (c.fileUp == UpAxis::Y)
        for (Point3& p : c.seeds) p = p * yUpToZUp();
    // Seeds found from here on are computed on the mesh, which is already Z-up. They are added
    // after the loop above because turning them too would move them off the surface.
    if (!o.seedObject.empty()) {
        const ImportedObject* found = nullptr;
        // An exact name is looked for first, and only if there is none is case ignored, so "Wall"
        // and "wall" can be told apart. Neither loop stops at a hit: among several matches the
        // last one is used.
        for (const ImportedObject& obj : c.objects)
            if (obj.name == o.seedObject) found = &obj;
        if (!found)
            for (const ImportedObject& obj : c.objects)
                if (lowerCase(obj.name) == lowerCase(o.seedObject)) found = &obj;
        if (!found) {
            std::vector<std::string> names;
            for (const ImportedObject& obj : c.objects) names.push_back(obj.name);
            std::string list;
            // Suggests similar names in the error; the list is empty when the scene has no objects
            // to compare.
            for (const std::string& n : closestNames(o.seedObject, names)) list += (list.empty() ? "" : ", ") + n;
            throw AppError("--seed-object '" + o.seedObject + "': " +
                           (o.climbFile.empty() ? std::string("the built-in scene has no named objects")
                                                : "no such object in '" + o.climbFile + "'" +
                                                      (list.empty() ? std::string() : " (closest: " + list + ")")));
        }
        // Only this object's faces are considered, so "lowest" means the foot of that object,
        // wherever it stands in the scene.
        c.seeds.push_back(chooseSeedIn(c.climb, found->firstFace, found->endFace));
        c.seedsChosen = true;
    }
    if (o.seedCount > 0) {
        // Counted seeds are added to those already there: two given points and a count of three
        // make five seeds.
        for (const Point3& p : chooseSeeds(c.climb, o.seedCount)) c.seeds.push_back(p);
        c.seedsChosen = true;
    } else if (c.seeds.empty() && o.seedObject.empty()) {
        c.seeds.push_back(chooseSeed(c.climb));
        c.seedsChosen = true;
    }
    return c;
}

// Undoes the turn that loadClimbScene applied to a Y-up file's points, so that seeds are reported
// in the coordinates the user typed.
Point3 toFileCoordinates(const ClimbScene& c, const Point3& p) { return c.fileUp == UpAxis::Y ? p * zUpToYUp() : p; }

// Prepares the one model behind the driver for a single seed and works out its plan. It is run
// again for each seed, as initIvy starts a new model that needs all its values and nodes afresh. A
// null `warnings` leaves out the warnings and also the scan of the mesh for the nearest surface
// point.
SeedPlan setUpModel(const IvyDriver& ivy, const GrowOptions& o, const ClimbScene& c, const Point3& seed,
                    std::vector<std::string>* warnings) {
    ivy.call("initIvy");
    for (const std::string& a : runAssignments(o)) ivy.assign(a);
    INode* seedNode = makeSeedNode(seed);
    ivy.call("setSeedNode", {FPValue::Node(seedNode)});
    FPValue ok = ivy.call("setClimbNode", {FPValue::Node(c.climb)});
    // The answer may arrive as a bool or as an integer, so its type decides which field is read.
    if (!(ok.type == TYPE_bool ? ok.b : ok.i != 0)) throw AppError("the climb object cannot be used as a surface");
    if (c.leafNode) {
        FPValue leafOk = ivy.call("setLeafCustomNode", {FPValue::Node(c.leafNode)});
        if (!(leafOk.type == TYPE_bool ? leafOk.b : leafOk.i != 0))
            throw AppError("--leaf-mesh '" + o.leafMesh + "' cannot be used as a leaf");
        ivy.call("setUseLeafCustomNode", {FPValue::Bool(true)});
    }
    std::vector<std::string> w = checkModelValues(ivy, o);
    if (warnings) warnings->insert(warnings->end(), w.begin(), w.end());
    SeedPlan plan;
    // The radius is asked for after setClimbNode has supplied the surface; the distance reduction,
    // step and iteration count below all rest on it.
    plan.radius = ivy.call("getBoundingSphereRadius").f;
    // The value is scaled to the size of the climb object, but a user who set the property keeps
    // their own number.
    if (!assigns(o.assignments, "distancereduction"))
        ivy.set("distancereduction", FPValue::Float(kDistanceReductionPerRadius * plan.radius));
    // With ivysize 1 and a radius of 100 the step is 0.0127 * 1 * 100 = 1.27 units.
    plan.step = kSizeFactor * ivy.get("ivysize").f * plan.radius;
    // An explicit --iterations is taken as it is, even 0. Otherwise the number of seeds lowers the
    // share each one gets.
    plan.iterations = o.iterations ? *o.iterations
                                   : autoIterations(climbHeight(c.climb), plan.radius, plan.step, static_cast<int>(c.seeds.size()));
    checkGrowthScale(ivy, plan.radius, plan.iterations);
    // Set after the assignments on purpose, so that --leaves has the last word over any --set of
    // the same properties.
    ivy.call("setLeavesInstanceMode", {FPValue::Bool(o.leaves == LeafMode::Instance)});
    ivy.set("leafOldAlgorithm", FPValue::Bool(o.leaves == LeafMode::Old));
    // A seed the stems cannot reach grows into the air and dies.
    if (warnings) {
        // The adhesion distance is a fraction of the radius: 0.5 at a radius of 100 reaches 50
        // units.
        const float reach = ivy.get("maxadhesiondistance").f * plan.radius;
        Point3 nearest;
        const float d = nearestSurfacePoint(c.climb, seed, &nearest);
        if (d > reach) {
            const Point3 s = toFileCoordinates(c, seed), n = toFileCoordinates(c, nearest);
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "seed (%.4g, %.4g, %.4g) is %.4g from the surface, farther than the ivy reaches (%.4g); "
                          "the nearest surface point is (%.4g, %.4g, %.4g)",
                          s.x, s.y, s.z, d, reach, n.x, n.y, n.z);
            warnings->push_back(buf);
        }
    }
    return plan;
}

budget::Leaves budgetLeafKind(LeafMode m) {
    return m == LeafMode::None       ? budget::Leaves::None
           : m == LeafMode::Instance ? budget::Leaves::Instance
           : m == LeafMode::Copy     ? budget::Leaves::Copy
                                     : budget::Leaves::Old;
}

// Grows one seed and reports how far it came. r.done counts finished iterations, and every reason
// to stop is tested before a grow call, so the model is left at a whole iteration that can still
// be built. Declining to keep a stopped growth throws Interrupted.
GrowthResult growSeed(const IvyDriver& ivy, const GrowOptions& o, int iterations, const std::string& title,
                      const budget::Watch& watch, TerminalProgress* progress, GrowthRecorder* movie,
                      int seedIndex) {
    GrowthResult r;
    interrupts::Graceful graceful; // from before the bar shows, which is when a user reacts
    if (progress) progress->start(title, iterations);
    budget::GrowthBound bound;
    // For --leaves none the multiplier is taken as 0 whatever the property holds, because no leaf
    // pass will run.
    const int leafMultiplier = o.leaves == LeafMode::None ? 0 : ivy.get("leafmultiplier").i;
    const float leafProbability = ivy.get("leafprobability").f;
    for (; r.done < iterations; ++r.done) {
        if (interrupts::pending() > 0) {
            // The bar is closed before the question is asked, and the final end() below is skipped
            // for an interrupted run so that it is not closed twice.
            if (progress) progress->end();
            r.interrupted = true;
            // Without a terminal nobody can be asked, so the growth so far is kept. keptByUser
            // stays false then, which lets runGrow mark the partial result as one nobody chose.
            r.kept = progress ? progress->askKeep("Growth stopped at iteration " + std::to_string(r.done) + " of " +
                                                  std::to_string(iterations) + ".")
                              : true;
            r.keptByUser = r.kept && progress && progress->interactive();
            if (!r.kept) throw Interrupted();
            break;
        }
        // A caller's callback can end the growth early. This counts as a normal finish: the result
        // is not marked as interrupted or partial.
        if (o.keepGrowing && !o.keepGrowing(seedIndex, r.done)) break;
        const int rootsNow = ivy.call("getRootsCount").i;
        // Reading the resident size costs about as much as a small grow call: every 8th.
        if (r.done % 8 == 0) {
            const std::size_t nodes = bound.tight(rootsNow);
            watch.check("growth", nodes, budget::expectedLeaves(nodes, leafMultiplier, leafProbability));
        }
        if (movie) movie->beforeIteration(r.done);
        ivy.call("grow");
        const int rootsAfter = ivy.call("getRootsCount").i;
        // Overwritten on each pass, so in the end it tells whether the very last grow call added a
        // root. Such a root has had no further iteration to lengthen it, and the node count needs
        // to know.
        r.singleNodeRoot = rootsAfter > rootsNow;
        bound.afterGrow(rootsAfter);
        if (progress) progress->update(r.done + 1);
    }
    if (progress && !r.interrupted) progress->end();
    // Taken once more after the loop, since the check inside it runs only every eighth iteration
    // and may be up to seven behind.
    r.nodeBound = bound.tight(0);
    r.leafBound = budget::expectedLeaves(r.nodeBound, leafMultiplier, leafProbability);
    return r;
}

namespace {

// The leaf build with the command's hooks on the host's progress service: Ctrl-C becomes the
// cancel request (through the terminal), and a build that outgrows the memory budget is cancelled.
struct LeafBuild {
    int leaves = 0;
    bool cutShort = false, keptByUser = false;
};

// Runs the leaf build with temporary progress and message box hooks, and puts the usual ones back
// on every way out. A build cancelled by the user still returns the leaves made so far; one that
// outgrew the budget throws.
LeafBuild buildLeaves(const IvyDriver& ivy, std::size_t nodes, std::size_t leafBound,
                      const budget::Watch& watch, TerminalProgress* progress) {
    LeafBuild b;
    Interface* ip = GetCOREInterface();
    std::string overBudget;
    interrupts::Graceful graceful;
    // Both hooks capture local variables by reference, so they must not stay installed after this
    // function returns.
    ip->SetProgressListener([&](const ProgressEvent& e) {
        if (progress) progress->onHostProgress(e);
        // Once a message is stored the budget is not looked at again, so the cancel is requested a
        // single time.
        if (e.kind == ProgressEvent::Update && overBudget.empty()) {
            overBudget = watch.message("leaves", nodes, leafBound, e.percent);
            if (!overBudget.empty()) ip->SetCancel(TRUE);
        }
    });
    SetMessageBoxResponder([&](const MessageBoxCall& call) {
        // When the budget caused the cancel, the confirmation is answered Yes without troubling
        // the user, and cutShort stays false because the run ends in an error anyway.
        if (!overBudget.empty()) return IDYES;
        const int answer = progress ? progress->ask(call) : IDYES;
        if (answer == IDYES) {
            b.cutShort = true;
            b.keptByUser = progress && progress->interactive();
        }
        return answer;
    });
    // Declared after the captured locals and so destroyed before them: the hooks are replaced
    // while everything they refer to still exists, even if drawLeaves throws.
    struct Restore {
        TerminalProgress* p;
        ~Restore() {
            if (p) {
                // The pointer is copied into the lambda because the lambda outlives this Restore
                // object.
                GetCOREInterface()->SetProgressListener([q = p](const ProgressEvent& e) { q->onHostProgress(e); });
                SetMessageBoxResponder([q = p](const MessageBoxCall& c) { return q->ask(c); });
            } else {
                GetCOREInterface()->SetProgressListener(nullptr);
                SetMessageBoxResponder(nullptr);
            }
        }
    } restore{progress};
    ivy.call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
    // Thrown only after drawLeaves has returned, so the cancelled build can wind itself up instead
    // of being cut off by an exception from inside its own progress call.
    if (!overBudget.empty()) throw AppError(overBudget);
    b.leaves = ivy.call("getLeavesCount").i;
    return b;
}

} // namespace

// Turns the growth of one seed into scene objects and adds its figures to the totals in s.
// Branches come first because their mesh gives the exact node count that the leaf estimate and the
// later budget checks use.
void buildSeedOutputs(const IvyDriver& ivy, const GrowOptions& o, const GrowthResult& g, const budget::Watch& watch,
                      GrowSummary& s, TerminalProgress* progress) {
    s.roots += ivy.call("getRootsCount").i;

    // Unlike the totals this belongs to one seed, and runGrow passes it to the budget watch
    // afterwards. It must not carry over when no branches are built.
    s.branchTriangles = 0;
    if (o.buildBranches) {
        // Freed memory is handed back first, so that the check is not failed by memory no longer
        // in use.
        budget::returnFreeMemory();
        watch.check("branches", g.nodeBound, g.leafBound);
        auto tBranches = Clock::now();
        ivy.call("drawBranches", {FPValue::Int(1)});
        // Nothing reads the builder the tube was made in once the mesh is made: letting it go now
        // keeps it out of the peak the leaves and splines build on.
        ivy.call("cleanUP");
        s.branchTriangles = faceCount(nodeOf(ivy.call("getBranchesMesh")));
        s.triangles += s.branchTriangles;
        addPhase(s, "branches", seconds(tBranches));
    }

    // Six triangles a node of every root but its last two: the nodes as they are, not bounded.
    // Without a branch mesh, the growth's own bound.
    const int roots = ivy.call("getRootsCount").i;
    // Reverses the triangle rule: a single root of 10 nodes has 8 * 6 = 48 triangles, and 48 / 6 +
    // 2 * 1 gives 10 again.
    const std::size_t nodes = o.buildBranches ? static_cast<std::size_t>(s.branchTriangles / 6 + 2 * std::max(roots, 0))
                                              : g.nodeBound;
    const std::size_t leaves =
        o.leaves == LeafMode::None ? 0 : budget::expectedLeaves(nodes, ivy.get("leafmultiplier").i, ivy.get("leafprobability").f);
    std::size_t built = 0; // leaves made
    if (o.leaves != LeafMode::None) {
        budget::returnFreeMemory();
        watch.check("leaves", nodes, leaves);
        auto tLeaves = Clock::now();
        // The leaf build draws from the run-time random source that the next seed's growth draws
        // from too: its state is put back, so that no ivy's branches depend on the leaves built.
        const std::uint32_t randState = crt_rand_state();
        LeafBuild b = buildLeaves(ivy, nodes, leaves, watch, progress);
        crt_set_rand_state(randState);
        s.leaves += b.leaves;
        if (b.cutShort) {
            // The seed's number is the count of entries so far plus one, which holds only because
            // this seed's own count is pushed further down.
            s.notes.push_back("the leaf build of seed " + std::to_string(s.perSeedLeaves.size() + 1) +
                              " was cancelled: " + std::to_string(b.leaves) + " leaves made");
            s.partial = true;
            if (!b.keptByUser) s.partialUnchosen = true;
        }
        s.perSeedLeaves.push_back(b.leaves);
        // From here on the real number of leaves replaces the estimate in the check before the
        // splines.
        built = static_cast<std::size_t>(b.leaves);
        if (o.leaves == LeafMode::Instance) {
            // Every instance shows the same mesh, and the last node made is one of them (the
            // plug-in's list of them would be a script value per leaf).
            const std::vector<INode*> scene = GetCOREInterface()->GetSceneNodes();
            // Checks that the last node's name begins with "ivyLeaves" before counting on it. A
            // leaf mesh of 2 triangles with 500 instances adds 1000.
            if (b.leaves > 0 && !scene.empty() && std::string(scene.back()->GetName()).rfind("ivyLeaves", 0) == 0)
                s.triangles += faceCount(scene.back()) * b.leaves;
        } else {
            s.triangles += faceCount(nodeOf(ivy.call("getLeavesMesh")));
        }
        addPhase(s, "leaves", seconds(tLeaves));
    }

    if (o.buildSplines) {
        watch.check("splines", nodes, built);
        auto tSplines = Clock::now();
        ivy.call("drawSplines");
        addPhase(s, "splines", seconds(tSplines));
    }
    s.nodes += o.buildSplines ? countGrowthNodes(ivy, g.singleNodeRoot) : countIvyDataNodes(ivy);
    ivy.call("cleanUP");
}

namespace {
// An empty function stands for no progress display. The lambda holds only the pointer, so the
// terminal must outlive the render that calls it.
RenderProgress shareOf(TerminalProgress* progress) {
    if (!progress) return {};
    return [progress](double f) { progress->share(f); };
}
} // namespace

// Writes the scene file, the picture and the turntable, each only if asked for. Colours and
// materials are applied first so that all of them show the same look. The budget is checked again
// before the export and the render.
void writeOutputs(const GrowOptions& o, const ClimbScene& c, const budget::Watch& watch, GrowSummary& s,
                  TerminalProgress* progress, const GrowthRecorder* growth) {
    dressIvyNodes();
    applyLooks(o.looks);
    // The custom leaf came from its own file with its own material, so the chosen leaf colour is
    // put on it directly.
    if (c.leafNode && o.looks.leafColor && c.leafNode->GetMtl()) c.leafNode->GetMtl()->diffuse = *o.looks.leafColor;
    if (wantsScene(o.outFile)) {
        budget::returnFreeMemory();
        watch.check("export", 0, 0);
        auto tExport = Clock::now();
        // The margin of a second allows for file systems with coarse time stamps: an export begun
        // at 10.7 whose side file is stamped 10 is still newer than the limit of 9.7.
        const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
        ExportOptions eo;
        eo.up = c.exportUp;
        eo.gpuInstancing = o.gpuInstancing;
        eo.fbxBinary = o.fbxBinary;
        eo.ageAsColor = o.ageAsColor;
        eo.compress = o.compress;
        if (o.animate) eo.animateSeconds = o.animateSeconds;
        if (o.animate && growth)
            for (const GrowthRecorder::Node& n : growth->nodes()) eo.growthTimes.push_back({n.position, n.age});
        if (!o.includeClimb) eo.exclude.insert(c.climb->GetHandle());
        // The leaf mesh is the pattern the leaves were made from, not part of the ivy, so the
        // pattern node is kept out of the file.
        if (c.leafNode) eo.exclude.insert(c.leafNode->GetHandle());
        if (progress) {
            progress->startShare("Writing " + o.outFile);
            eo.progress = [progress](double f) { progress->share(f); };
        }
        try {
            exportScene(o.outFile, eo);
        } catch (const AppError& e) {
            if (progress) progress->end();
            // A scene file takes about 40 bytes a triangle in the densest of the formats written.
            throw AppError(diskFullMessage(o.outFile, 40.0 * s.triangles).value_or(e.what()));
        }
        if (progress) progress->end();
        s.written.push_back(o.outFile);
        for (const std::string& side : sideFiles(o.outFile, written)) s.written.push_back(side);
        addPhase(s, "export", seconds(tExport));
    }
    if (!o.renderFile.empty()) {
        budget::returnFreeMemory();
        watch.check("render", 0, 0);
        auto tRender = Clock::now();
        if (progress) progress->startShare("Rendering " + o.renderFile);
        // The export leaves nodes out by handle, whereas the render goes by visibility, so the
        // climb object and the leaf pattern are hidden for the picture.
        if (!o.includeClimb) c.climb->Hide(true);
        if (c.leafNode) c.leafNode->Hide(true);
        try {
            renderScene(o.renderFile, o.renderSize, GetCOREInterface()->GetTime(), o.view, shareOf(progress));
        } catch (const AppError& e) {
            if (progress) progress->end();
            // Allows four bytes a pixel, so a 1920 by 1080 picture is taken to need about 8.3 MB.
            throw AppError(diskFullMessage(o.renderFile, 4.0 * o.renderSize.width * o.renderSize.height).value_or(e.what()));
        }
        // Visibility is put back after each use, because the turntable and the growth movie hide
        // and show the same nodes for themselves.
        if (!o.includeClimb) c.climb->Hide(false);
        if (c.leafNode) c.leafNode->Hide(false);
        if (progress) progress->end();
        s.written.push_back(o.renderFile);
        addPhase(s, "render", seconds(tRender));
    }
    if (!o.renderFile.empty() && o.turntable > 0) {
        auto tTurn = Clock::now();
        if (!o.includeClimb) c.climb->Hide(true);
        if (c.leafNode) c.leafNode->Hide(true);
        if (progress) progress->startShare("Turntable (" + std::to_string(o.turntable) + " pictures)");
        for (const std::string& w : renderTurntable(o.renderFile, o.turntable, o.renderSize, GetCOREInterface()->GetTime(), o.view,
                                                    shareOf(progress)))
            s.written.push_back(w);
        if (progress) progress->end();
        if (!o.includeClimb) c.climb->Hide(false);
        if (c.leafNode) c.leafNode->Hide(false);
        addPhase(s, "turntable", seconds(tTurn));
    }
}

// The order of the stages matters: the random sources are seeded once before the first seed, all
// seeds are grown and built before anything is exported, and the growth movie comes last.
// `progress` may be null for a run without a terminal.
GrowSummary runGrow(const GrowOptions& o, const IvyDriver& ivy, TerminalProgress* progress) {
    checkGrowOptions(o);
    if (o.createOutDir && !o.outFile.empty()) {
        const std::filesystem::path dir = std::filesystem::path(o.outFile).parent_path();
        std::error_code ec;
        if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
            std::filesystem::create_directories(dir, ec);
            if (ec) throw AppError("cannot make the folder '" + dir.string() + "': " + ec.message());
        }
        // Covers the folder just made, for which checkGrowOptions had to skip this test.
        checkWritable(o.outFile);
    }
    GrowSummary s;
    std::string budgetError;
    const std::optional<std::size_t> budgetBytes = budget::memoryBudget(&budgetError);
    if (!budgetBytes) throw AppError(budgetError);

    auto t0 = Clock::now();
    const ClimbScene c = loadClimbScene(o);
    // When both a picture and a movie are wanted, the picture's size is the one counted, since it
    // is the larger: at 800 by 600 it has 480 000 pixels, and a movie frame of half the width and
    // height 120 000.
    budget::Watch watch(*budgetBytes, budgetLeafKind(o.leaves),
                              wantsScene(o.outFile) ? lowerCase(fileExtension(o.outFile)) : std::string(),
                              // The growth movie renders the whole scene too, at half the size.
                              !o.renderFile.empty() ? static_cast<double>(o.renderSize.width) * o.renderSize.height
                              : !o.movieFile.empty() ? static_cast<double>(o.renderSize.width) * o.renderSize.height / 4
                                                     : 0.0,
                              o.includeClimb ? static_cast<std::size_t>(faceCount(c.climb)) : 0);
    watch.setSeeds(static_cast<int>(c.seeds.size()));
    s.seedChosen = c.seedsChosen;
    for (const Point3& p : c.seeds) s.seeds.push_back(toFileCoordinates(c, p));
    s.climbTriangles = faceCount(c.climb);
    s.climbDeclared = c.declaredFaces;
    addPhase(s, "scene", seconds(t0));

    // Seeded once for the whole run, so all ivies draw from one sequence and a later ivy depends
    // on how much the earlier ones used. Without a given seed neither source is touched here.
    if (o.randomSeed) {
        crt_srand(*o.randomSeed);
        host_seed_random_device(*o.randomSeed);
    }

    std::unique_ptr<GrowthRecorder> movie;
    // The movie and the file's animation both go by when each node grew.
    if (!o.movieFile.empty() || o.animate) movie = std::make_unique<GrowthRecorder>(ivy);
    std::unique_ptr<FrameRecorder> frames;
    if (!o.framesDir.empty()) frames = std::make_unique<FrameRecorder>(o.framesDir, RenderSize{640, 480});

    for (size_t k = 0; k < c.seeds.size(); ++k) {
        auto tSetup = Clock::now();
        // Only the first seed passes a list, so later ones add no warnings and skip the scan for
        // the nearest surface point.
        SeedPlan plan = setUpModel(ivy, o, c, c.seeds[k], k == 0 ? &s.warnings : nullptr);
        if (k == 0 && !o.savePreset.empty()) {
            // The values are checked now; writing them starts a new model, so set it up again.
            savePreset(ivy, o);
            s.written.push_back(o.savePreset);
            plan = setUpModel(ivy, o, c, c.seeds[k], nullptr);
        }
        // Printed and flushed before the growth starts, so the user can still stop a run whose
        // settings have no effect.
        if (k == 0) {
            for (const std::string& w : s.warnings) std::fprintf(stderr, "tendrilla: warning: %s\n", w.c_str());
            std::fflush(stderr);
        }
        s.iterations.push_back(plan.iterations);
        s.iterationsChosen = !o.iterations;
        s.radius = plan.radius;
        s.stepLength = plan.step;
        if (frames) {
            frames->record(true);
            ivy.call("registerDisplayRedraw");
        }
        addPhase(s, "setup", seconds(tSetup));

        auto tGrow = Clock::now();
        const std::string title = c.seeds.size() > 1 ? "Growing " + std::to_string(k + 1) + "/" + std::to_string(c.seeds.size())
                                                     : std::string("Growing");
        const GrowthResult g =
            growSeed(ivy, o, plan.iterations, title, watch, progress, movie.get(), static_cast<int>(k));
        s.iterationsDone += g.done;
        // Called once the seed has stopped growing but before its branches and leaves are built.
        if (o.seedGrown) o.seedGrown(static_cast<int>(k));
        if (movie) movie->seedGrown(g.done);
        if (frames) {
            frames->record(false); // unregistering redraws the scene without the preview
            ivy.call("unregisterDisplayRedraw");
        }
        addPhase(s, "growth", seconds(tGrow));

        // The summary holds running totals, so this seed's share is the difference: a node count
        // going from 900 to 1500 reports 600.
        const int leavesBefore = s.leaves, nodesBefore = s.nodes;
        buildSeedOutputs(ivy, o, g, watch, s, progress);
        watch.addSeed(static_cast<std::size_t>(s.nodes - nodesBefore), static_cast<std::size_t>(s.leaves - leavesBefore),
                      static_cast<std::size_t>(s.branchTriangles));
        // What an interrupted seed had grown is already built at this point. Leaving the loop
        // skips only the seeds after it, and the outputs below are still written.
        if (g.interrupted) {
            s.notes.push_back("growth of seed " + std::to_string(k + 1) + " stopped by an interrupt at iteration " +
                              std::to_string(g.done) + " of " + std::to_string(plan.iterations) +
                              (k + 1 < c.seeds.size() ? "; later seeds were not grown" : ""));
            s.partial = true;
            if (!g.keptByUser) s.partialUnchosen = true;
            break;
        }
    }
    if (frames) {
        auto tFrames = Clock::now();
        std::string gif = frames->finish();
        s.written.push_back(o.framesDir + "/ (" + std::to_string(frames->frames()) + " frames)");
        if (!gif.empty()) s.written.push_back(gif);
        addPhase(s, "frames", seconds(tFrames));
    }
    // Every seed is built: a fresh model lets go of the plug-in's copy of the climb mesh, its
    // world-space faces and its index (most of a large mesh's memory) before the export or the
    // picture needs room. A run that writes neither leaves the model for its caller to read.
    if (wantsScene(o.outFile) || !o.renderFile.empty()) ivy.call("initIvy");
    writeOutputs(o, c, watch, s, progress, movie.get());
    if (movie && !o.movieFile.empty()) {
        auto tMovie = Clock::now();
        if (!o.includeClimb) c.climb->Hide(true);
        if (c.leafNode) c.leafNode->Hide(true);
        // Half the picture's size: a movie has many frames.
        RenderSize frameSize{std::max(16, o.renderSize.width / 2), std::max(16, o.renderSize.height / 2)};
        budget::returnFreeMemory();
        watch.check("render", 0, 0);
        if (progress) progress->startShare("Growth movie (" + std::to_string(o.movieFrames) + " frames)");
        writeGrowthMovie(o.movieFile, *movie, o.movieFrames, frameSize, GetCOREInterface()->GetTime(), o.view, shareOf(progress));
        if (progress) progress->end();
        if (!o.includeClimb) c.climb->Hide(false);
        if (c.leafNode) c.leafNode->Hide(false);
        s.written.push_back(o.movieFile + " (" + std::to_string(o.movieFrames) + " frames)");
        addPhase(s, "movie", seconds(tMovie));
    }
    s.peakBytes = budget::peakResidentBytes();
    s.budgetBytes = *budgetBytes;
    return s;
}

// Makes the report of one run as text, one fact a line. It only reads the summary; lines without
// anything to say, such as the iterations of a run with no seed set up, are left out.
std::string formatSummary(const GrowSummary& s) {
    std::ostringstream out;
    char buf[160];
    for (const Point3& p : s.seeds) {
        std::snprintf(buf, sizeof buf, "seed %s(%.4g, %.4g, %.4g)\n", s.seedChosen ? "chosen on the surface " : "",
                      p.x, p.y, p.z);
        out << buf;
    }
    if (!s.iterations.empty()) {
        // The first seed's count speaks for all of them, because setUpModel derives it from the
        // climb object, the options and the number of seeds, not from where a seed lies.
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
    // With a single seed the leaf total above already says the same.
    if (s.perSeedLeaves.size() > 1) {
        out << "leaves per seed";
        for (size_t k = 0; k < s.perSeedLeaves.size(); ++k) out << (k ? ", " : " ") << s.perSeedLeaves[k];
        out << "\n";
    }
    out << "time";
    double total = 0.0;
    for (const auto& [name, secs] : s.phases) {
        std::snprintf(buf, sizeof buf, " %s %.2fs,", name.c_str(), secs);
        out << buf;
        // The total is the sum of the timed phases, so work between them is not included.
        total += secs;
    }
    std::snprintf(buf, sizeof buf, " total %.2fs\n", total);
    out << buf;
    // A peak of 0 means there is no figure to show, and the whole line is left out.
    if (s.peakBytes) {
        out << "memory peak " << budget::formatBytes(static_cast<double>(s.peakBytes));
        // The largest size_t value marks a budget with no figure worth printing, so only the peak
        // is shown then.
        if (s.budgetBytes != static_cast<std::size_t>(-1))
            out << " (budget " << budget::formatBytes(static_cast<double>(s.budgetBytes)) << ")";
        out << "\n";
    }
    for (const std::string& n : s.notes) out << "note: " << n << "\n";
    for (const std::string& w : s.written) out << "wrote " << w << "\n";
    return out.str();
}
