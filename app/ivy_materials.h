#pragma once
// The materials the application gives the scene: bark on the branch mesh, the textured leaf on
// the leaves, a line colour on the splines, stone and ground on the built-in scene.
#include "object.h"

Mtl* barkMaterial();
Mtl* leafMaterial(); // carries the leaf texture
Mtl* splineMaterial();
// Gives the ivy's output nodes (branch mesh, leaf mesh and leaf instances, splines) that have no
// material of their own the matching one, found by the names the plug-in gives them.
void dressIvyNodes();
