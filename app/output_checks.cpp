/*
 * Guards the output against numbers that are infinite, undefined or too large, at two points.
 * checkGrowthScale multiplies out the sizes that the ivy's parameters lead to and throws with the
 * parameter's name. firstNonFinite goes through the finished meshes and transforms and returns a
 * description of the first fault instead of throwing.
 */
#include "output_checks.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "app_error.h"

namespace {

constexpr double kSizeFactor = 0.0127; // the plug-in's scale of ivysize to the climb's radius

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Written as a negated comparison so that NaN, which fails every comparison, counts as too far.
bool tooFar(double v) { return !(std::fabs(v) <= kFarthestCoordinate); }

[[noreturn]] void refuse(const std::string& what) {
    throw AppError(what + "; the ivy's geometry would not be finite (coordinates beyond " + number(kFarthestCoordinate) +
                   "), so nothing is grown");
}

} // namespace

void checkGrowthScale(const IvyDriver& ivy, float radius, int iterations) {
    const double ivysize = ivy.get("ivysize").f;
    // Worked out in double, so a product too large for a float still shows its size. With ivysize
    // 1 and radius 100 a step is 1.27, and 200 iterations reach 254.
    const double step = kSizeFactor * ivysize * radius;
    const double reach = step * std::max(iterations, 1);
    if (tooFar(step) || tooFar(reach))
        refuse("ivysize=" + number(ivysize) + " makes growth steps of " + number(step) + " (over " +
               std::to_string(iterations) + " iterations " + number(reach) + ") on a climb of radius " + number(radius));
    const double branchsize = ivy.get("branchsize").f;
    if (tooFar(step * branchsize))
        refuse("branchsize=" + number(branchsize) + " with ivysize=" + number(ivysize) + " makes branches " +
               number(step * branchsize) + " thick");
    // A leaf's size: the step times leavesize times the random scale times, with leafScaleByAge, a
    // power of leafScaleByAgeMult whose base lies between 0.5 and 1.5.
    const double leavesize = ivy.get("leavesize").f;
    const double from = ivy.get("leafScaleRandomFrom").f, to = ivy.get("leafScaleRandomTo").f;
    // Either end may be negative or the larger one, so the greater magnitude is the worst case: -3
    // and 2 give 3.
    const double randomScale = std::max(std::fabs(from), std::fabs(to));
    const double leaf = step * leavesize * randomScale;
    if (tooFar(leaf))
        refuse("leavesize=" + number(leavesize) + " with leafScaleRandomFrom/To " + number(from) + "/" + number(to) +
               " makes leaves " + number(leaf) + " wide");
    FPValue byAge = ivy.get("leafScaleByAge");
    // The value may arrive as a bool or as an integer, and each type has its own field.
    const bool scaledByAge = byAge.type == TYPE_bool ? byAge.b != 0 : byAge.i != 0;
    if (scaledByAge) {
        const double mult = ivy.get("leafScaleByAgeMult").f;
        // Both ends of the base are tried because a negative power turns them round: 2 gives 2.25
        // and 0.25, while -2 gives about 0.44 and 4.
        const double age = std::max(std::pow(1.5, mult), std::pow(0.5, mult));
        // The power is also checked by itself, since a leaf size of 0 would hide a large finite
        // one in the product.
        if (!std::isfinite(mult) || tooFar(leaf * age) || tooFar(static_cast<double>(static_cast<float>(age))))
            refuse("leafScaleByAgeMult=" + number(mult) + " scales leaves by up to " + number(age) +
                   " (" + (mult > 0 ? "1.5" : "0.5") + " to that power)");
    }
}

namespace {

// An empty list passes, so absent normals or colours are no fault.
bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

} // namespace

std::string firstNonFinite(const ExportScene& scene) {
    for (const ExportMesh& m : scene.meshes) {
        const std::string name = "mesh '" + m.name + "'";
        for (const MeshPrimitive& p : m.primitives) {
            if (!allFinite(p.positions)) return name + " has an infinite or undefined vertex";
            if (!allFinite(p.normals)) return name + " has an infinite or undefined normal";
            if (!allFinite(p.uvs)) return name + " has an infinite or undefined texture coordinate";
            if (!allFinite(p.colors) || !allFinite(p.ages)) return name + " has an infinite or undefined vertex colour or age";
        }
    }
    for (const ExportNode& n : scene.nodes)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(n.tm[r].x) || !std::isfinite(n.tm[r].y) || !std::isfinite(n.tm[r].z))
                return "node '" + n.name + "' has an infinite or undefined transform";
    return {};
}
