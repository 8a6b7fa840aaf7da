/*
 * Turns the plug-in's property descriptors and the preset files into JSON for the viewer's page.
 * Values become text through one formatter, and each property is paired with the command's own
 * default where there is one. A faulty preset costs only itself, not the whole list.
 */
#include "viewer_properties.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include "app_error.h"
#include "describe.h"
#include "grow_command.h"
#include "presets.h"

using nlohmann::json;

std::string propertyValueText(const FPValue& v) {
    char buf[96];
    switch (v.type) {
    // Seven significant digits hide float noise: 0.1f prints as 0.1.
    case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%.7g", v.f); return buf;
    case TYPE_INT: return std::to_string(v.i);
    case TYPE_bool: return v.b ? "true" : "false";
    case TYPE_BOOL: return v.i ? "true" : "false";
    case TYPE_POINT3: {
        // A null point pointer reads as the origin.
        Point3 p = v.p ? *v.p : Point3(0.0f, 0.0f, 0.0f);
        std::snprintf(buf, sizeof buf, "%.7g,%.7g,%.7g", p.x, p.y, p.z);
        return buf;
    }
    default: return "";
    }
}

json propertyPanel(const IvyDriver& ivy) {
    // Must come before the getters below, whose answers are listed as the interface's defaults.
    ivy.call("initIvy");
    std::map<std::string, std::string> commandValues(commandDefaults().begin(), commandDefaults().end());
    json list = json::array();
    for (const FPPropDef& p : ivy.iface()->GetDesc()->props) {
        auto c = commandValues.find(p.internal_name);
        // commandDefault is null, not an empty text, where the command sets no value of its own.
        list.push_back({{"name", p.internal_name},
                        {"type", param_type_name(p.prop_type)},
                        {"default", propertyValueText(ivy.get(p.internal_name))},
                        {"commandDefault", c == commandValues.end() ? json(nullptr) : json(c->second)},
                        {"validated", p.validator != nullptr},
                        {"meaning", propertyMeaning(p.internal_name)}});
    }
    return list;
}

json loadPresets(const IvyDriver& ivy) {
    json list = json::array(), problems = json::array();
    for (const std::string& name : presetNames()) {
        try {
            const Preset p = loadPreset(name);
            json values = json::object();
            for (const std::string& a : p.assignments) {
                const size_t eq = a.find('=');
                const FPPropDef* pd = ivy.iface()->GetDesc()->FindProperty(a.substr(0, eq));
                // Caught below in the same loop; as the preset is listed only after its last
                // assignment, a bad name leaves no half-read entry.
                if (!pd) throw AppError("preset '" + p.path + "' names no property '" + a.substr(0, eq) + "'");
                // Keyed by the descriptor's name; a later assignment to the same property replaces
                // an earlier one.
                values[pd->internal_name] = a.substr(eq + 1);
            }
            list.push_back({{"name", name},
                            {"description", p.description},
                            {"iterations", p.iterations ? json(*p.iterations) : json(nullptr)},
                            {"values", values}});
        } catch (const AppError& e) {
            problems.push_back(e.what());
        }
    }
    return {{"presets", list}, {"problems", problems}};
}
