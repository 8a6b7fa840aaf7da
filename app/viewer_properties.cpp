#include "viewer_properties.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include "app_error.h"
#include "describe.h"
#include "grow_command.h"

using nlohmann::json;
namespace fs = std::filesystem;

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
