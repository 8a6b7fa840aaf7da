#pragma once
// Small meshes and scene set-up shared by the model tests.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "host/interface.h"
#include "model/climb_surface.h"
#include "script/ivy_session.h"
#include "script/imxs_ivy.h"
#include "support/fixtures.h"
#include "host/script_engine.h"

namespace fixtures {

using support::call;
using support::floorAt;
using support::ivy;
using support::meshOf;
using support::triNode;

// Over a mesh of its own that it shares, as a capture builds it.
inline std::shared_ptr<const ClimbSurface> surfaceOf(const Mesh& m) {
    return ClimbSurface::build(std::make_shared<const Mesh>(m), Matrix3(TRUE));
}

// Looks the model up on each call; a reference kept across initIvy would outlive the model it
// replaces.
inline IvyModel& model() { return *ivyInterface().model; }

inline bool finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
// Stricter than ==: 0.0f and -0.0f differ, while NaNs with equal bits match.
inline bool sameBits(const Point3& a, const Point3& b) {
    return std::memcmp(&a, &b, sizeof(Point3)) == 0;
}
// Goes field by field so that padding bytes cannot count; a field added to GrowthNode must be
// added here too.
inline bool sameBits(const GrowthNode& a, const GrowthNode& b) {
    return sameBits(a.position, b.position) && sameBits(a.primaryDirection, b.primaryDirection) &&
           sameBits(a.adhesion, b.adhesion) && sameBits(a.smoothedAdhesion, b.smoothedAdhesion) &&
           std::memcmp(&a.length, &b.length, sizeof(float)) == 0 &&
           std::memcmp(&a.floatLength, &b.floatLength, sizeof(float)) == 0 && a.climbing == b.climbing;
}

// A fresh scene and a fresh model, as a script starts.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        call("initIvy");
    }
};

} // namespace fixtures
