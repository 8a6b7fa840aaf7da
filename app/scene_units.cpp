/*
 * Turns unit names into the host's unit types and back; the system unit is a type multiplied by a
 * scale.
 */
#include "scene_units.h"
#include <cstdio>
#include "app_error.h"
#include "units.h"

namespace {
struct UnitName {
    const char* name;
    int type;
};
const UnitName kUnits[] = {{"mm", UNITS_MILLIMETERS}, {"cm", UNITS_CENTIMETERS}, {"m", UNITS_METERS},
                           {"in", UNITS_INCHES},      {"ft", UNITS_FEET}};
} // namespace

// The match is exact and case-sensitive, so "MM" throws.
int parseUnits(const std::string& text) {
    for (const UnitName& u : kUnits)
        if (text == u.name) return u.type;
    throw AppError("--units takes mm, cm, m, in or ft, not '" + text + "'");
}

std::string describeSystemUnit() {
    int type;
    float scale;
    GetSystemUnitInfo(&type, &scale);
    const char* name = "?";
    for (const UnitName& u : kUnits)
        if (u.type == type) name = u.name;
    // Miles and kilometres are missing from kUnits, so they can be described here but not asked
    // for through parseUnits.
    if (type == UNITS_MILES) name = "mi";
    if (type == UNITS_KILOMETERS) name = "km";
    if (scale == 1.0f) return name;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g %s", static_cast<double>(scale), name);
    return buf;
}

double systemUnitMeters() { return GetMasterScale(UNITS_METERS); }
