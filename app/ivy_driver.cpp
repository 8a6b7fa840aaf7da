/*
 * Converts text to typed property values and hands them, along with calls and reads, to the script
 * engine for one interface. An assignment is split at its equals sign, the name is looked up among
 * the interface's property descriptors, and the descriptor's type decides how the text is parsed.
 * Parse errors and exceptions raised while setting both leave assign as AppError with the property
 * name in front, while set called directly lets a MAXException through.
 */
#include "ivy_driver.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include "app_error.h"
#include "max_exceptions.h"
#include "script_engine.h"

FPValue IvyDriver::call(const std::string& function, const std::vector<FPValue>& args) const {
    return script::call(iface_, function, args);
}

FPValue IvyDriver::get(const std::string& property) const { return script::get_property(iface_, property); }

void IvyDriver::set(const std::string& property, const FPValue& value) const {
    script::set_property(iface_, property, value);
}

std::vector<std::string> IvyDriver::propertyNames() const {
    std::vector<std::string> names;
    for (const FPPropDef& p : iface_->GetDesc()->props) names.push_back(p.internal_name);
    return names;
}

static std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Leaves out untouched on failure. The whole trimmed text must be consumed, so "1.5x" fails, and
// so do "inf" and "nan", which strtof itself accepts.
static bool parseFloat(const std::string& text, float& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    // Underflow (a subnormal or zero, with ERANGE) is still the nearest float; overflow is infinite.
    float v = std::strtof(t.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

FPValue parsePropertyValue(const std::string& text, ParamType2 type) {
    std::string t = trim(text);
    switch (type) {
    case TYPE_FLOAT: {
        float v;
        if (!parseFloat(t, v)) throw AppError("'" + t + "' is not a finite number");
        return FPValue::Float(v);
    }
    case TYPE_INT: {
        errno = 0;
        char* end = nullptr;
        long v = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
        // The empty test comes first because end is still null then. The explicit range is needed
        // where long is 64 bits: 3000000000 parses without ERANGE but does not fit an int.
        if (t.empty() || *end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
            throw AppError("'" + t + "' is not an integer");
        return FPValue::Int(static_cast<int>(v));
    }
    case TYPE_bool:
    case TYPE_BOOL: {
        std::string l = t;
        // The unsigned char parameter matters: tolower is undefined for negative char values other
        // than EOF.
        std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
        bool v;
        if (l == "true" || l == "1" || l == "yes" || l == "on") v = true;
        else if (l == "false" || l == "0" || l == "no" || l == "off") v = false;
        else throw AppError("'" + t + "' is not true or false");
        return type == TYPE_bool ? FPValue::Bool(v) : FPValue::BOOLv(v ? TRUE : FALSE);
    }
    case TYPE_POINT3: {
        float c[3];
        size_t start = 0;
        for (int k = 0; k < 3; ++k) {
            size_t comma = t.find(',', start);
            // The last part takes all the remaining text, so "1,2,3,4" ends with "3,4", which
            // parseFloat rejects. A trailing comma gives an empty part, rejected the same way.
            std::string part = t.substr(start, k < 2 ? comma - start : std::string::npos);
            if ((k < 2 && comma == std::string::npos) || !parseFloat(part, c[k]))
                throw AppError("'" + t + "' is not a point X,Y,Z of three finite numbers");
            start = comma + 1;
        }
        return FPValue::Pt(Point3(c[0], c[1], c[2]));
    }
    default: throw AppError(std::string("values of type ") + param_type_name(type) + " cannot be given as text");
    }
}

// Levenshtein distance with two rows: prev[j] is the cost of turning the first i-1 characters of a
// into the first j of b. "Hight" against "height" gives 1, for the one inserted letter.
static size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    // The swap has left the finished row in prev. With an empty a the loop never runs and the
    // first row gives b's length.
    return prev[b.size()];
}

std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t count) {
    std::vector<std::pair<size_t, std::string>> ranked;
    for (const std::string& c : candidates) ranked.emplace_back(editDistance(name, c), c);
    // Stable, so names at equal distance keep the order of the candidates.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < ranked.size() && i < count; ++i) out.push_back(ranked[i].second);
    return out;
}

void IvyDriver::assign(const std::string& assignment) const {
    // The first equals sign splits, so the value may contain more of them. "NAME=" gives an empty
    // value, which parsePropertyValue refuses for every type.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) throw AppError("--set wants NAME=VALUE, got '" + assignment + "'");
    std::string name = trim(assignment.substr(0, eq));
    const FPPropDef* pd = iface_->GetDesc()->FindProperty(name);
    if (!pd) {
        std::string list;
        for (const std::string& n : closestNames(name, propertyNames())) list += (list.empty() ? "" : ", ") + n;
        throw AppError("--set: ZB_Ivy has no property '" + name + "' (closest: " + list + ")");
    }
    FPValue v;
    try {
        v = parsePropertyValue(assignment.substr(eq + 1), pd->prop_type);
    } catch (const AppError& e) {
        throw AppError("--set " + name + ": " + e.what());
    }
    try {
        set(pd->internal_name, v);
    } catch (const MAXException& e) {
        throw AppError("--set " + name + ": " + e.message);
    }
}
