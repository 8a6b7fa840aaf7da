/*
 * Sets where the ivy starts, plants its first root there, and clears grown roots.
 */
#include "host/decomp.h"
#include "model/ivy_model.h"

bool IvyModel::setSeedNode(INode* seedObj) {
    if (!seedObj) return false;
    seedNode = seedObj;
    AffineParts parts;
    decomp_affine(seedObj->GetNodeTM(0), &parts);
    seedPos = parts.t;
    return true;
}

void IvyModel::seed(const Point3& p) {
    // Copied before the clear, because p may refer to a node inside roots.
    seedPos = p;
    roots::clear(roots);
    GrowthNode first;
    first.position = seedPos;
    first.primaryDirection = Point3(0.0f, 0.0f, 1.0f);
    first.adhesion = Point3(0.0f, 0.0f, 0.0f);
    first.smoothedAdhesion = Point3(0.0f, 0.0f, 0.0f);
    first.length = 0.0f;
    first.floatLength = 0.0f;
    first.climbing = true;
    // Zero ancestors: a branch from this root gets 1.
    roots::appendRoot(roots, first, 0);
}

void IvyModel::resetIvy() {
    if (!roots.empty()) roots::clear(roots);
    ivyCreated = false;
}
