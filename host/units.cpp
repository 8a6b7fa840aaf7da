#include "units.h"
#include <cmath>
#include <mutex>

namespace {

struct SystemUnit {
    // Metres until a scene says otherwise: a scene built without a unit is written with its
    // numbers as they stand in every format that declares one (glTF is metres).
    int type = UNITS_METERS;
    float scale = 1.0f;
};

std::mutex& unitLock() {
    static auto* m = new std::mutex;
    return *m;
}
SystemUnit& systemUnit() {
    static auto* u = new SystemUnit;
    return *u;
}

} // namespace

double unitTypeInMeters(int type) {
    switch (type) {
    case UNITS_INCHES: return 0.0254;
    case UNITS_FEET: return 0.3048;
    case UNITS_MILES: return 1609.344;
    case UNITS_MILLIMETERS: return 0.001;
    case UNITS_CENTIMETERS: return 0.01;
    case UNITS_METERS: return 1.0;
    case UNITS_KILOMETERS: return 1000.0;
    default: return 0.0;
    }
}

void GetSystemUnitInfo(int* type, float* scale) {
    std::lock_guard<std::mutex> g(unitLock());
    if (type) *type = systemUnit().type;
    if (scale) *scale = systemUnit().scale;
}

int SetSystemUnitInfo(int type, float scale) {
    if (unitTypeInMeters(type) == 0.0 || !(scale > 0.0f) || !std::isfinite(scale)) return 0;
    std::lock_guard<std::mutex> g(unitLock());
    systemUnit() = SystemUnit{type, scale};
    return 1;
}

double GetMasterScale(int type) {
    const double to = unitTypeInMeters(type);
    if (to == 0.0) return 0.0;
    int t;
    float s;
    GetSystemUnitInfo(&t, &s);
    return unitTypeInMeters(t) * static_cast<double>(s) / to;
}
