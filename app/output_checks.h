#pragma once
// Outputs that would hold infinite or undefined numbers are refused, with the parameter to blame
// where it can be known: before growth from the parameters themselves, and before writing from
// the meshes and transforms about to be written.
#include <string>
#include "export_scene.h"
#include "ivy_driver.h"

// The farthest a coordinate may lie, as for imported climb meshes: the plug-in measures squared
// lengths in floats, which overflow beyond about 1e19.
constexpr double kFarthestCoordinate = 1e15;

// Throws AppError when the sizes the parameters give (the growth step from ivysize and the climb's
// radius, branches from branchsize, leaves from leavesize, the random scale and
// leafScaleByAgeMult's power) are not finite or reach beyond kFarthestCoordinate, naming them.
void checkGrowthScale(const IvyDriver& ivy, float radius, int iterations);

// Empty when every vertex, normal, texture coordinate, colour, age and node transform of the scene
// about to be written is finite; otherwise the first fault ("mesh 'ivyLeaves' has an infinite or
// undefined vertex").
std::string firstNonFinite(const ExportScene& scene);
