#include "output_checks.h"
#include <assimp/scene.h>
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

bool tooFar(double v) { return !(std::fabs(v) <= kFarthestCoordinate); }

[[noreturn]] void refuse(const std::string& what) {
    throw AppError(what + "; the ivy's geometry would not be finite (coordinates beyond " + number(kFarthestCoordinate) +
                   "), so nothing is grown");
}

} // namespace

void checkGrowthScale(const IvyDriver& ivy, float radius, int iterations) {
    const double ivysize = ivy.get("ivysize").f;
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
    const double randomScale = std::max(std::fabs(from), std::fabs(to));
    const double leaf = step * leavesize * randomScale;
    if (tooFar(leaf))
        refuse("leavesize=" + number(leavesize) + " with leafScaleRandomFrom/To " + number(from) + "/" + number(to) +
               " makes leaves " + number(leaf) + " wide");
    FPValue byAge = ivy.get("leafScaleByAge");
    const bool scaledByAge = byAge.type == TYPE_bool ? byAge.b != 0 : byAge.i != 0;
    if (scaledByAge) {
        const double mult = ivy.get("leafScaleByAgeMult").f;
        const double age = std::max(std::pow(1.5, mult), std::pow(0.5, mult));
        if (!std::isfinite(mult) || tooFar(leaf * age) || tooFar(static_cast<double>(static_cast<float>(age))))
            refuse("leafScaleByAgeMult=" + number(mult) + " scales leaves by up to " + number(age) +
                   " (" + (mult > 0 ? "1.5" : "0.5") + " to that power)");
    }
}

namespace {

bool finite(const aiVector3D* v, unsigned n) {
    if (!v) return true;
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].z)) return false;
    return true;
}

std::string findInNodes(const aiNode* node) {
    // Depth first without recursion.
    std::vector<const aiNode*> stack{node};
    while (!stack.empty()) {
        const aiNode* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        const aiMatrix4x4& m = n->mTransformation;
        for (const float* row : {m[0], m[1], m[2], m[3]})
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(row[c])) return "node '" + std::string(n->mName.C_Str()) + "' has an infinite or undefined transform";
        for (unsigned c = 0; c < n->mNumChildren; ++c) stack.push_back(n->mChildren[c]);
    }
    return {};
}

} // namespace

std::string firstNonFinite(const aiScene& scene) {
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        const aiMesh* m = scene.mMeshes[i];
        const std::string name = "mesh '" + std::string(m->mName.C_Str()) + "'";
        if (!finite(m->mVertices, m->mNumVertices)) return name + " has an infinite or undefined vertex";
        if (!finite(m->mNormals, m->mNumVertices)) return name + " has an infinite or undefined normal";
        for (unsigned ch = 0; ch < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++ch)
            if (!finite(m->mTextureCoords[ch], m->mNumVertices)) return name + " has an infinite or undefined texture coordinate";
    }
    return scene.mRootNode ? findInNodes(scene.mRootNode) : std::string();
}
