/*
 * Starts a model with both climb transforms zeroed, as before any capture.
 */
#include "model/ivy_model.h"
#include "model/climb_surface.h"

IvyModel::IvyModel() {
    climbTM.Zero();
    climbInverseTM.Zero();
}

IvyModel::~IvyModel() = default;
