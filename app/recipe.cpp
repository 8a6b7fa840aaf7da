/*
 * Turns a finished grow run into JSON text and turns that text back into the options of a run that
 * repeats it. On the way out, recipeJson refuses runs it could not describe exactly, and
 * saveRecipe stages its text on disk before committing it. On the way in, loadRecipe checks format
 * and version first, then each field, and replaces the growth options while the output options
 * stay as given. Both directions share recipeFolder, so a relative climb path is read against the
 * folder it was written against, and fileSha256, which ties the recipe to the climb file's
 * contents.
 */
#include "recipe.h"
#include <openssl/evp.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include "app_error.h"
#include "atomic_file.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFormat = "tendrilla-recipe";

const char* leafModeName(LeafMode m) {
    switch (m) {
    case LeafMode::Instance: return "instance";
    case LeafMode::Copy: return "copy";
    case LeafMode::Old: return "old";
    case LeafMode::None: break;
    }
    return "none";
}

const char* upName(UpAxis up) {
    switch (up) {
    case UpAxis::Y: return "y";
    case UpAxis::Z: return "z";
    case UpAxis::Auto: break;
    }
    return "auto";
}

// The folder relative paths of a recipe are taken from: the recipe's own.
fs::path recipeFolder(const std::string& recipePath) {
    // Made absolute first: a bare name such as "ivy.json" has an empty parent path, which would
    // not name the folder it is in.
    return fs::absolute(fs::path(recipePath)).parent_path();
}

} // namespace

std::string fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError("cannot read '" + path + "' to hash it");
    // The smart pointer frees the digest context on each way out, including the throws below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw AppError("SHA-256 is not available");
    // Hashing in 64 KiB pieces keeps memory use the same for any file size.
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read normally comes up short and sets the fail bit, yet its bytes still count,
        // so gcount decides what is hashed and not the stream's state.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
    }
    // The loop ends at end of file and on a device error alike; only the latter sets bad, and a
    // digest of half a file must not be returned.
    if (in.bad()) throw AppError("cannot read '" + path + "' to hash it");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &n);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // High half first, so the byte 0x3a becomes "3a".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string recipeJson(const GrowOptions& o, const GrowSummary& s, const std::string& programVersion,
                       const std::string& recipePath) {
    if (!o.randomSeed) throw AppError("a recipe needs a run with a random seed");
    if (s.iterations.empty()) throw AppError("no recipe: the run grew nothing");
    // A recipe has one iteration count for all its seeds, so the counts must agree, and their sum
    // must equal what was really done. Three seeds of 200 need iterationsDone to be 600; a run
    // stopped at 450 gets no recipe.
    int planned = 0;
    for (int n : s.iterations) {
        if (n != s.iterations.front()) throw AppError("no recipe: the seeds grew for different iterations");
        planned += n;
    }
    if (s.iterationsDone != planned) throw AppError("no recipe: the run stopped before its iterations were done");
    json r;
    r["format"] = kFormat;
    r["version"] = kRecipeVersion;
    r["program"] = programVersion;
    if (o.climbFile.empty()) {
        r["climb"] = nullptr; // the built-in garden wall
    } else {
        const fs::path climb = fs::absolute(fs::path(o.climbFile)).lexically_normal();
        // proximate gives back the climb path itself when no relative path exists, for instance
        // across Windows drives; loadRecipe therefore accepts absolute paths too. Forward slashes
        // keep the text the same across platforms.
        r["climb"] = {{"file", fs::proximate(climb, recipeFolder(recipePath)).generic_string()},
                      {"sha256", fileSha256(o.climbFile)}};
    }
    r["up"] = upName(o.up);
    json seeds = json::array();
    // A float widens to double without loss and the JSON writer prints enough digits to restore
    // that double, so the cast back to float in loadRecipe yields the same seed. 0.1f is written
    // as 0.10000000149011612.
    for (const Point3& p : s.seeds) seeds.push_back({p.x, p.y, p.z});
    r["seeds"] = seeds;
    // The command's defaults are written out ahead of the run's own assignments, so the recipe
    // still holds the values used if the defaults change later. The order is part of the recipe:
    // keep it.
    json set = json::array();
    for (const auto& [name, value] : commandDefaults()) set.push_back(name + "=" + value);
    for (const std::string& a : o.assignments) set.push_back(a);
    r["set"] = set;
    r["iterations"] = s.iterations.front();
    r["random_seed"] = *o.randomSeed;
    r["leaves"] = leafModeName(o.leaves);
    r["climb_in_output"] = o.includeClimb;
    return r.dump(2) + "\n";
}

void saveRecipe(const std::string& path, const GrowOptions& o, const GrowSummary& s, const std::string& programVersion) {
    // Built before anything is staged, so a run that is refused a recipe throws without touching
    // the output.
    const std::string text = recipeJson(o, s, programVersion, path);
    StagedOutput out(path);
    {
        // The inner scope closes the stream before commit, so that no buffered text or open handle
        // is left on the staged file.
        std::ofstream f(out.mainPath(), std::ios::binary);
        f << text;
        // Flushing brings a late write error, such as a full disk, into the stream's state, where
        // the next test sees it.
        f.flush();
        if (!f) throw AppError("cannot write the recipe '" + path + "'");
    }
    out.commit();
}

namespace {

// The prefix "recipe '" is also a marker: loadRecipe looks for it to tell messages that are
// already complete from those that still need the recipe's name. Change both together.
[[noreturn]] void bad(const std::string& path, const std::string& what) {
    throw AppError("recipe '" + path + "': " + what);
}

// The reference points into r, so it is good only while r lives and is not changed.
const json& field(const json& r, const char* name, const std::string& path) {
    auto it = r.find(name);
    if (it == r.end()) bad(path, std::string("no '") + name + "'");
    return *it;
}

} // namespace

GrowOptions loadRecipe(const std::string& path, const RecipeRun& run, const GrowOptions& outputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError("recipe '" + path + "': cannot be read");
    json r;
    try {
        r = json::parse(in);
    } catch (const json::parse_error& e) {
        bad(path, std::string("not valid JSON (") + e.what() + ")");
    }
    // The order of the tests matters: contains must come before r["format"], since indexing a
    // non-const object inserts a missing key as null.
    if (!r.is_object() || !r.contains("format") || r["format"] != kFormat) bad(path, "not a tendrilla recipe");
    // Judged before the growth fields, so a recipe of a later version is reported as such and not
    // as one with missing or malformed fields.
    const json& version = field(r, "version", path);
    if (!version.is_number_integer() || version.get<long long>() < 1) bad(path, "'version' must be a positive integer");
    if (version.get<long long>() > kRecipeVersion)
        bad(path, "version " + std::to_string(version.get<long long>()) + " is newer than this tendrilla reads (" +
                      std::to_string(kRecipeVersion) + "); written by " +
                      (r.contains("program") && r["program"].is_string() ? r["program"].get<std::string>() : "an unknown program"));

    // Starting from the command line's options keeps its outputs. The two lists are emptied
    // because the code below appends to them; the other growth options are simply overwritten.
    GrowOptions o = outputs;
    o.assignments.clear();
    o.seeds.clear();
    try {
        const json& climb = field(r, "climb", path);
        if (climb.is_null()) {
            o.climbFile.clear();
        } else {
            if (!climb.is_object()) bad(path, "'climb' must be null or an object with 'file' and 'sha256'");
            const std::string file = field(climb, "file", path).get<std::string>();
            const std::string hash = field(climb, "sha256", path).get<std::string>();
            fs::path p(file);
            if (p.is_relative()) p = recipeFolder(path) / p;
            o.climbFile = p.lexically_normal().string();
            if (!fs::exists(o.climbFile)) bad(path, "the climb file '" + o.climbFile + "' does not exist");
            // A plain text comparison, so the recorded hash must be in lower case, as fileSha256
            // writes it.
            if (fileSha256(o.climbFile) != hash)
                bad(path, "the climb file '" + o.climbFile + "' has changed since the recipe was written (its SHA-256 differs)");
        }
        o.up = parseUpAxis(field(r, "up", path).get<std::string>());
        const json& seeds = field(r, "seeds", path);
        if (!seeds.is_array() || seeds.empty()) bad(path, "'seeds' must be a list of X,Y,Z lists");
        for (const json& s : seeds) {
            if (!s.is_array() || s.size() != 3) bad(path, "'seeds' must be a list of X,Y,Z lists");
            const double x = s[0].get<double>(), y = s[1].get<double>(), z = s[2].get<double>();
            const Point3 p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            // Tested after the narrowing: 1e39 is a finite double but becomes infinite as a float.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                bad(path, "'seeds' must hold finite float values");
            o.seeds.push_back(p);
        }
        const json& set = field(r, "set", path);
        if (!set.is_array()) bad(path, "'set' must be a list of NAME=VALUE texts");
        for (const json& a : set) o.assignments.push_back(a.get<std::string>());
        const json& iterations = field(r, "iterations", path);
        if (!iterations.is_number_integer() || iterations.get<long long>() < 0 || iterations.get<long long>() > 100000000)
            bad(path, "'iterations' must be a whole number from 0 to 100000000");
        // Worked out in long long, so adding cannot overflow before the range tests. With 500
        // recorded, --back 120 leaves 380, while --back 501 gives -1 and is refused. The upper
        // limit also makes the cast to int lossless.
        long long n = iterations.get<long long>() + run.more - run.back;
        if (n < 0)
            bad(path, "--back " + std::to_string(run.back) + " goes past the start: the recipe has " +
                          std::to_string(iterations.get<long long>()) + " iterations");
        if (n > 100000000) bad(path, "--more " + std::to_string(run.more) + " makes more than 100000000 iterations");
        o.iterations = static_cast<int>(n);
        const json& seed = field(r, "random_seed", path);
        // The parser stores whole numbers without a sign as unsigned, so this one test turns away
        // -1, 1.0 and texts alike.
        if (!seed.is_number_unsigned() || seed.get<unsigned long long>() > 0xffffffffULL)
            bad(path, "'random_seed' must be a whole number below 4294967296");
        o.randomSeed = static_cast<std::uint32_t>(seed.get<unsigned long long>());
        o.leaves = parseLeafMode(field(r, "leaves", path).get<std::string>());
        const json& includeClimb = field(r, "climb_in_output", path);
        if (!includeClimb.is_boolean()) bad(path, "'climb_in_output' must be true or false");
        o.includeClimb = includeClimb.get<bool>();
    } catch (const json::exception& e) {
        bad(path, std::string("a field has the wrong type (") + e.what() + ")");
    } catch (const AppError& e) {
        // Errors from helpers such as fileSha256 or parseUpAxis do not name the recipe and are
        // wrapped here; those thrown by bad already do and pass through unchanged, which avoids a
        // double prefix.
        const std::string what = e.what();
        if (what.rfind("recipe '", 0) == 0) throw;
        bad(path, what);
    }
    return o;
}
