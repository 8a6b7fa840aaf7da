/*
 * Turns the interface's descriptor into text: a plain listing, a table of properties, or one
 * entry. Types and ids come from the descriptor, meanings from a fixed table here, and interface
 * defaults from the live model after initIvy. The caller passes in the command's own defaults. The
 * table and a property's entry therefore reset the model the driver holds, while the plain listing
 * and a function's entry leave it alone.
 */
#include "describe.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include "ivy_driver.h"

namespace {

std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Lengths: U is the size unit 0.0127 x ivysize x R, R the climb object's bounding-sphere radius.
const std::map<std::string, std::string>& meanings() {
    // Keys must be in lower case, since lookups lower the name first. The words "stored only" at
    // the start of a text are more than prose: storedOnly() tests for them, so rewording such an
    // entry changes its answer.
    static const std::map<std::string, std::string> m = {
        {"primaryweight", "how much a root keeps its heading (weights are used by their ratios)"},
        {"randomweight", "how much each step turns at random"},
        {"gravityweight", "pull on a root hanging free of the surface, growing with its free length"},
        {"adhesionweight", "how strongly a root is drawn to the nearest surface"},
        {"upvector", "stored only: gravity follows the scene's up axis (see --up)"},
        {"ivysize", "scale of everything: the growth step is 0.0127 x ivysize x R"},
        {"iterationsbeforebranching", "stored only"},
        {"branchingprobability", "threshold of the branching test: higher branches less"},
        {"leafmultiplier", "leaf passes over the nodes: up to this many leaves per node"},
        {"leafprobability", "threshold of the leaf test: higher leaves fewer nodes, towards the tips"},
        {"parents", "roots with more ancestor roots than this never branch"},
        {"randvectorfactor", "subtracted from a random point of the unit cube to make the random direction"},
        {"distancereduction", "least distance (scene units) between a new branch and its root's tip"},
        {"maxfloatlength", "free length (fraction of R) after which a hanging root stops"},
        {"maxfloatlengthvariation", "per cent by which each root's float limit is cut at random"},
        {"maxadhesiondistance", "how far (fraction of R) a root looks for a surface to cling to"},
        {"randomseed", "stored only: use --random-seed"},
        {"ivyiterations", "stored only: use --iterations"},
        {"avoidsamepoint", "a node from which a branch already starts is not chosen again"},
        {"branchsize", "stem thickness, in size units U"},
        {"leavesize", "leaf size, in size units U"},
        {"leafoldalgorithm", "the older quad leaf builder (set by --leaves old)"},
        {"leafscalebyage", "leaves grow smaller towards the young tips"},
        {"leafscalerandomfrom", "least random scale of a leaf"},
        {"leafscalerandomto", "largest random scale of a leaf"},
        {"leafscalebyagemult", "power of the age curve of leaf sizes"},
        {"leafaligntosurface", "leaves turn to face away from the surface"},
        {"leafaligntogrowdir", "leaves turn along the direction their stem grows"},
        {"leafrotationxfrom", "least random leaf rotation about X, degrees"},
        {"leafrotationxto", "largest random leaf rotation about X, degrees"},
        {"leafrotationyfrom", "least random leaf rotation about Y, degrees"},
        {"leafrotationyto", "largest random leaf rotation about Y, degrees"},
        {"leafrotationzfrom", "least random leaf rotation about Z, degrees"},
        {"leafrotationzto", "largest random leaf rotation about Z, degrees"},
        {"leafrotationphi", "stored only"},
        {"leafrotationtheta", "stored only"},
        {"usemulticore", "grow the roots on all processors (true) or on the calling thread only"},
        {"growing", "stored only"},
    };
    return m;
}

// Picks the union member or pointer that belongs to the type tag; types without a case give "?".
std::string valueText(const FPValue& v) {
    char buf[96];
    switch (v.type) {
    // %g keeps six significant digits, so a float set to 0.1 prints as 0.1 and not as the longer
    // value it holds. Three such numbers with commas fit easily in the 96 bytes.
    case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%g", v.f); return buf;
    case TYPE_INT: return std::to_string(v.i);
    case TYPE_bool: return v.b ? "true" : "false";
    // TYPE_BOOL keeps its value in the integer member, unlike TYPE_bool above.
    case TYPE_BOOL: return v.i ? "true" : "false";
    case TYPE_POINT3:
        // A point is held by pointer, and a null one prints as unknown.
        if (!v.p) return "?";
        std::snprintf(buf, sizeof buf, "%g,%g,%g", v.p->x, v.p->y, v.p->z);
        return buf;
    default: return "?";
    }
}

// Finds the command's default with case ignored; the first match in the list wins. An empty result
// means there is none, which the callers show as "-" or as "the interface's".
std::string commandDefault(const std::string& name, const std::vector<std::pair<std::string, std::string>>& defaults) {
    for (const auto& [n, v] : defaults)
        if (lower(n) == lower(name)) return v;
    // Reached only when the list has no entry for it. This default is a multiple of the object's
    // radius R, so it is given as text and not as a number.
    if (lower(name) == "distancereduction") return "0.015 R";
    return "";
}

// Interface defaults: a fresh model's values. initIvy resets the model the command drives anyway.
std::map<std::string, std::string> interfaceDefaults(const IvyDriver& ivy) {
    // Must come before the reads below, or they would return whatever values were set last.
    ivy.call("initIvy");
    std::map<std::string, std::string> d;
    // The keys keep the descriptor's own spelling. Callers look them up with names from the same
    // descriptor, so their at() calls find an entry.
    for (const FPPropDef& p : ivy.iface()->GetDesc()->props) d[p.internal_name] = valueText(ivy.get(p.internal_name));
    return d;
}

} // namespace

// An unknown name gives an empty string and no error, so a property missing from the table is
// still listed, with a blank meaning.
std::string propertyMeaning(const std::string& name) {
    auto it = meanings().find(lower(name));
    return it == meanings().end() ? std::string() : it->second;
}

// rfind with position 0 matches only at the very start: "leafrotationphi" gives true,
// "leafoldalgorithm" gives false although its text mentions how it is set. A name without a
// meaning gives false.
bool storedOnly(const std::string& name) { return propertyMeaning(name).rfind("stored only", 0) == 0; }

// Works from the descriptor alone, so it needs no driver and changes no values. Properties and
// functions appear in the descriptor's order.
std::string describeInterface(FPInterfaceDesc* d) {
    std::ostringstream o;
    o << "Interface: " << d->internal_name << "\n";
    o << "   Properties: (" << d->props.size() << ")\n";
    for (const auto& p : d->props)
        o << "      ." << p.internal_name << " : " << param_type_name(p.prop_type) << " : Read|Write"
          << (p.validator ? " (validated)" : "") << "   [get " << p.getter_ID << ", set " << p.setter_ID << "]\n";
    o << "   Methods: (" << d->functions.size() << ")\n";
    for (const auto& f : d->functions) {
        o << "      <" << param_type_name(f.result_type) << ">" << f.internal_name;
        for (const auto& a : f.params) o << " " << a.internal_name << ":<" << param_type_name(a.type) << ">";
        o << "   [id " << f.ID << "]\n";
    }
    return o.str();
}

std::string describeProperties(const IvyDriver& ivy,
                               const std::vector<std::pair<std::string, std::string>>& defaults) {
    // Read once for the whole table, because each call resets the model.
    const auto iface = interfaceDefaults(ivy);
    std::ostringstream o;
    // Holds one row at a time. snprintf cuts a row that exceeds it, newline included, so new
    // meanings must stay well below 512 characters along with the other columns.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-26s %-8s %-14s %-10s %s\n", "property", "type", "interface", "command", "meaning");
    o << buf;
    for (const FPPropDef& p : ivy.iface()->GetDesc()->props) {
        const std::string cmd = commandDefault(p.internal_name, defaults);
        // The widths repeat those of the header line and must change together with them. A value
        // wider than its column is not cut; it pushes the rest of the row to the right.
        std::snprintf(buf, sizeof buf, "%-26s %-8s %-14s %-10s %s\n", p.internal_name.c_str(), param_type_name(p.prop_type),
                      iface.at(p.internal_name).c_str(), cmd.empty() ? "-" : cmd.c_str(),
                      propertyMeaning(p.internal_name).c_str());
        o << buf;
    }
    o << "\nLengths: R is the climb object's bounding-sphere radius, U = 0.0127 x ivysize x R. "
         "`tendrilla describe NAME` shows one entry, functions too.\n";
    return o.str();
}

// Searches the properties before the functions, so a property wins if both share a name.
std::optional<std::string> describeEntry(const IvyDriver& ivy, const std::string& name,
                                         const std::vector<std::pair<std::string, std::string>>& defaults) {
    FPInterfaceDesc* d = ivy.iface()->GetDesc();
    std::ostringstream o;
    for (const FPPropDef& p : d->props) {
        if (lower(p.internal_name) != lower(name)) continue;
        // Called only after a match, so asking for a function or an unknown name does not reset
        // the model.
        const auto iface = interfaceDefaults(ivy);
        const std::string cmd = commandDefault(p.internal_name, defaults);
        o << "property " << p.internal_name << "\n"
          << "  type: " << param_type_name(p.prop_type) << (p.validator ? " (validated)" : "") << "\n"
          << "  getter id: " << p.getter_ID << ", setter id: " << p.setter_ID << "\n"
          << "  interface default: " << iface.at(p.internal_name) << "\n"
          << "  command default: " << (cmd.empty() ? "the interface's" : cmd) << "\n"
          << "  meaning: " << propertyMeaning(p.internal_name) << "\n"
          << "  set with: tendrilla grow --set " << p.internal_name << "=VALUE\n";
        return o.str();
    }
    // Functions have no defaults or meanings here; their entry comes wholly from the descriptor.
    for (const auto& f : d->functions) {
        if (lower(f.internal_name) != lower(name)) continue;
        o << "function " << f.internal_name << " (id " << f.ID << ")\n"
          << "  result: " << param_type_name(f.result_type) << "\n";
        if (f.params.empty()) o << "  arguments: none\n";
        for (const auto& a : f.params) o << "  argument " << a.internal_name << ": " << param_type_name(a.type) << "\n";
        return o.str();
    }
    return std::nullopt;
}
