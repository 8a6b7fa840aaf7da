#pragma once
// The scene of the main job: a garden wall with a doorway, standing on a patch of ground, built
// from the host's primitives and collapsed into one editable mesh for the ivy to climb.
#include <vector>
#include "inode.h"

struct BuiltinScene {
    INode* climb = nullptr;     // wall and ground as one mesh (stone and grass as vertex colours)
    std::vector<Point3> seeds;  // at the foot of the wall, front and back
};

// Built in centimetres: sets the scene's unit to them.
BuiltinScene buildGardenWall();
// Sets the scene's unit to the host unit type and scales the wall and its seeds into it.
void convertUnits(BuiltinScene& scene, int unitType);
