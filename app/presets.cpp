/*
 * Moves property values between preset files and the model. Reading resolves a name through the
 * preset folders or takes a path, parses the JSON and turns each value into NAME=VALUE text.
 * Writing runs the other way: it notes a new model's values, applies assignments through the
 * driver and stores what ended up different. Both ways cover the same kinds of value: numbers,
 * booleans and triples of numbers, with strings accepted on reading as well.
 */
#include "presets.h"
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unistd.h>
#include "app_error.h"
#include "ivy_driver.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Relies on Linux's /proc. An empty result means the link could not be read, and presetFolders
// then leaves out the shipped folder.
std::string executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// The integer test must come before is_number, which is true for integers too. Nine significant
// digits are enough to bring back any 32-bit float. [1, 0.5, 2] becomes "1,0.5,2".
std::string valueText(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) {
        std::ostringstream o;
        o.precision(9);
        o << v.get<double>();
        return o.str();
    }
    if (v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const json& c) { return c.is_number(); })) {
        std::ostringstream o;
        o.precision(9);
        o << v[0].get<double>() << "," << v[1].get<double>() << "," << v[2].get<double>();
        return o.str();
    }
    if (v.is_string()) return v.get<std::string>();
    throw AppError("a value is not a number, true/false or [X, Y, Z]");
}

// The shortest decimal that reads back as the same float: 0.85, not 0.8500000238418579.
double shortest(float f) {
    char buf[32];
    // to_chars writes no terminating zero, so the string is cut at r.ptr before strtod reads it.
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

// Null stands for a value that a preset cannot hold, such as a node or an unset point; presetJson
// leaves those out.
json valueJson(const FPValue& v) {
    switch (v.type) {
    case TYPE_FLOAT: return shortest(v.f);
    case TYPE_INT: return v.i;
    case TYPE_bool: return v.b;
    case TYPE_BOOL: return v.i != 0;
    case TYPE_POINT3: return v.p ? json::array({shortest(v.p->x), shortest(v.p->y), shortest(v.p->z)}) : json();
    default: return json();
    }
}

} // namespace

std::vector<std::string> presetFolders() {
    std::vector<std::string> dirs;
    // An empty variable counts as unset. HOME is consulted only when XDG_CONFIG_HOME gives
    // nothing.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) dirs.push_back(std::string(xdg) + "/tendrilla/presets");
    else if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.config/tendrilla/presets");
    const std::string exe = executableDir();
    // Two steps up from the binary: /opt/x/bin/app gives /opt/x/share/tendrilla/presets.
    if (!exe.empty()) dirs.push_back((fs::path(exe).parent_path() / "share" / "tendrilla" / "presets").string());
    return dirs;
}

std::vector<std::string> presetNames() {
    std::set<std::string> names;
    for (const std::string& d : presetFolders()) {
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty range instead of an
        // exception.
        for (const auto& e : fs::directory_iterator(d, ec))
            if (e.path().extension() == ".json") names.insert(e.path().stem().string());
    }
    return {names.begin(), names.end()};
}

Preset loadPreset(const std::string& nameOrFile) {
    Preset p;
    std::error_code ec;
    // A slash or a .json ending makes it a path, and the folders are not searched: "thick.json" is
    // a file in the current directory, "thick" a preset name.
    const bool isPath = nameOrFile.find('/') != std::string::npos || fs::path(nameOrFile).extension() == ".json";
    if (isPath) {
        if (!fs::is_regular_file(nameOrFile, ec)) throw AppError("--preset '" + nameOrFile + "': no such file");
        p.path = nameOrFile;
    } else {
        for (const std::string& d : presetFolders()) {
            const fs::path f = fs::path(d) / (nameOrFile + ".json");
            if (fs::is_regular_file(f, ec)) {
                p.path = f.string();
                break;
            }
        }
        if (p.path.empty()) {
            std::string list;
            for (const std::string& n : presetNames()) list += (list.empty() ? "" : ", ") + n;
            throw AppError("--preset '" + nameOrFile + "': no such preset (" + (list.empty() ? "none found" : "have: " + list) + ")");
        }
    }
    json j;
    try {
        std::ifstream in(p.path);
        j = json::parse(in);
    } catch (const json::exception& e) {
        std::string what = e.what();
        // Keeps the message on one line.
        std::replace(what.begin(), what.end(), '\n', ' ');
        throw AppError("--preset '" + p.path + "': not valid JSON (" + what + ")");
    }
    if (!j.is_object() || !j.contains("properties") || !j["properties"].is_object())
        throw AppError("--preset '" + p.path + "': wants an object with \"properties\": {\"name\": value, ...}");
    if (j.contains("description") && j["description"].is_string()) p.description = j["description"].get<std::string>();
    if (j.contains("iterations")) {
        // The type is tested before the value is read, and the upper bound fits an int, so the
        // narrower read below loses nothing.
        if (!j["iterations"].is_number_integer() || j["iterations"].get<long long>() < 0 || j["iterations"].get<long long>() > 10000000)
            throw AppError("--preset '" + p.path + "': \"iterations\" must be a whole number from 0 to 10000000");
        p.iterations = j["iterations"].get<int>();
    }
    for (const auto& [name, value] : j["properties"].items()) {
        try {
            p.assignments.push_back(name + "=" + valueText(value));
        } catch (const AppError& e) {
            throw AppError("--preset '" + p.path + "': " + name + ": " + e.what());
        }
    }
    return p;
}

// The baseline must be read after initIvy and before the first assignment. What counts is the
// final value, so a property changed and then set back is left out. The driver's model keeps the
// assignments afterwards.
std::string presetJson(const IvyDriver& ivy, const std::vector<std::string>& assignments, const std::string& description,
                       std::optional<int> iterations, const std::vector<std::string>& skip) {
    ivy.call("initIvy");
    std::vector<std::pair<std::string, json>> fresh;
    for (const std::string& n : ivy.propertyNames()) fresh.emplace_back(n, valueJson(ivy.get(n)));
    for (const std::string& a : assignments) ivy.assign(a);
    // Starts as an object so that a preset without differences is written as {}, which loadPreset
    // accepts, and not as null, which it refuses.
    json props = json::object();
    for (const auto& [name, before] : fresh) {
        const json v = valueJson(ivy.get(name));
        if (std::find(skip.begin(), skip.end(), name) == skip.end() && !v.is_null() && v != before) props[name] = v;
    }
    json j;
    j["description"] = description;
    if (iterations) j["iterations"] = *iterations;
    j["properties"] = props;
    return j.dump(2) + "\n";
}
