#include "ivy_model.h"
#include "climb_surface.h"
#include "output/mesh_builder.h"

IvyModel::IvyModel() {
    climbTM.Zero();
    climbInverseTM.Zero();
}

IvyModel::~IvyModel() = default;
