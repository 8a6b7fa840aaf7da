#include "viewer_properties.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include "app_error.h"
#include "grow_command.h"

using nlohmann::json;
namespace fs = std::filesystem;

std::string propertyMeaning(const std::string& name) {
    static const std::map<std::string, std::string> meanings = {
        {"primaryweight", "weight of the growth direction so far (normalised with the random and adhesion weights)"},
        {"randomweight", "weight of the random direction"},
        {"gravityweight", "how strongly free-hanging strands are pulled down"},
        {"adhesionweight", "weight of the pull towards the nearest surface"},
        {"upvector", "stored only; growth does not read it"},
        {"ivysize", "overall scale: the growth step is 0.0127 x ivysize x the climb's bounding radius"},
        {"iterationsbeforebranching", "stored only; growth does not read it"},
        {"branchingprobability", "threshold of the branching test: higher branches less"},
        {"leafmultiplier", "leaf placement passes over every node"},
        {"leafprobability", "threshold of a leaf at a node: higher gives fewer leaves"},
        {"parents", "roots with more ancestors than this never branch"},
        {"randvectorfactor", "subtracted from a random point of the unit cube to make the random direction"},
        {"distancereduction", "least distance, in scene units, between a branch's start and its root's tip"},
        {"maxfloatlength", "free length (in step lengths' scale) after which a strand that found no surface stops"},
        {"maxfloatlengthVariation", "per cent by which that free length is shortened at random"},
        {"maxadhesiondistance", "surface search radius, times the climb's bounding radius"},
        {"randomseed", "stored only; the random numbers do not depend on it (use the random seed field)"},
        {"ivyiterations", "stored only; the iterations field sets the growth"},
        {"avoidSamePoint", "a node a root already starts from is not chosen for a branch again"},
        {"branchsize", "branch thickness"},
        {"leavesize", "leaf size"},
        {"leafOldAlgorithm", "the older quad leaf builder (set by the leaves choice)"},
        {"leafScaleByAge", "leaves near a strand's tip are smaller"},
        {"leafScaleRandomFrom", "smallest random leaf scale"},
        {"leafScaleRandomTo", "largest random leaf scale"},
        {"leafScaleByAgeMult", "strength of the scale by age"},
        {"leafAlignToSurface", "leaves face away from the surface"},
        {"leafAlignToGrowDir", "leaves point along the growth direction"},
        {"leafRotationXFrom", "least random leaf rotation about X, degrees"},
        {"leafRotationXTo", "largest random leaf rotation about X, degrees"},
        {"leafRotationYFrom", "least random leaf rotation about Y, degrees"},
        {"leafRotationYTo", "largest random leaf rotation about Y, degrees"},
        {"leafRotationZFrom", "least random leaf rotation about Z, degrees"},
        {"leafRotationZTo", "largest random leaf rotation about Z, degrees"},
        {"leafRotationPhi", "stored only; no operation reads it"},
        {"leafRotationTheta", "stored only; no operation reads it"},
        {"useMultiCore", "grow the strands on all cores (false: one core, repeatable with a random seed)"},
        {"growing", "stored only; scripts set and read it"},
    };
    auto it = meanings.find(name);
    return it == meanings.end() ? std::string() : it->second;
}

std::string propertyValueText(const FPValue& v) {
    char buf[96];
    switch (v.type) {
    case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%.7g", v.f); return buf;
    case TYPE_INT: return std::to_string(v.i);
    case TYPE_bool: return v.b ? "true" : "false";
    case TYPE_BOOL: return v.i ? "true" : "false";
    case TYPE_POINT3: {
        Point3 p = v.p ? *v.p : Point3(0.0f, 0.0f, 0.0f);
        std::snprintf(buf, sizeof buf, "%.7g,%.7g,%.7g", p.x, p.y, p.z);
        return buf;
    }
    default: return "";
    }
}

json propertyPanel(const IvyDriver& ivy) {
    ivy.call("initIvy");
    std::map<std::string, std::string> commandValues(commandDefaults().begin(), commandDefaults().end());
    json list = json::array();
    for (const FPPropDef& p : ivy.iface()->GetDesc()->props) {
        auto c = commandValues.find(p.internal_name);
        list.push_back({{"name", p.internal_name},
                        {"type", param_type_name(p.prop_type)},
                        {"default", propertyValueText(ivy.get(p.internal_name))},
                        {"commandDefault", c == commandValues.end() ? json(nullptr) : json(c->second)},
                        {"validated", p.validator != nullptr},
                        {"meaning", propertyMeaning(p.internal_name)}});
    }
    return list;
}

namespace {

json presetValues(const fs::path& file, const IvyDriver& ivy) {
    std::ifstream in(file);
    if (!in) throw AppError("cannot be read");
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw AppError("is not a JSON object");
    for (const char* key : {"properties", "set"})
        if (j.contains(key) && j[key].is_object()) return j[key];
    json values = json::object();
    for (const auto& [name, value] : j.items()) {
        if (name == "name" || name == "description" || name == "format" || name == "version") continue;
        const FPPropDef* pd = ivy.iface()->GetDesc()->FindProperty(name);
        if (!pd) throw AppError("names no property '" + name + "'");
        values[pd->internal_name] = value;
    }
    return values;
}

} // namespace

json loadPresets(const std::vector<std::string>& folders, const IvyDriver& ivy) {
    std::map<std::string, json> presets;
    json problems = json::array();
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".json") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            try {
                presets[f.stem().string()] = {{"name", f.stem().string()}, {"values", presetValues(f, ivy)}};
            } catch (const AppError& e) {
                problems.push_back(f.string() + " " + e.what());
            }
        }
    }
    json list = json::array();
    for (auto& [name, p] : presets) list.push_back(p);
    return {{"presets", list}, {"problems", problems}};
}

std::vector<std::string> presetFolders(const std::string& executableDir) {
    std::vector<std::string> folders;
    const fs::path exe(executableDir);
    for (const fs::path& p : {exe / ".." / "share" / "tendrilla" / "presets", exe / ".." / ".." / "presets"}) {
        std::error_code ec;
        fs::path c = fs::weakly_canonical(p, ec);
        if (!ec && fs::is_directory(c, ec)) {
            folders.push_back(c.string());
            break;
        }
    }
    if (const char* home = std::getenv("HOME"))
        folders.push_back((fs::path(home) / ".config" / "tendrilla" / "presets").string());
    return folders;
}
