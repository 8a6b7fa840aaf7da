#pragma once
// Scene geometry built from the grown roots; the nodes made are recorded in the output state.
class IvyModel;

namespace output {
struct OutputState;

void drawBranches(IvyModel& m, OutputState& o, int matID);
void deleteBranches(OutputState& o);
void drawSplines(IvyModel& m, OutputState& o);
void deleteSplines(OutputState& o);
// Leaves as copies or instances of a leaf object (a custom node or a plane), or as quads of one
// mesh.
void drawLeafObjects(IvyModel& m, OutputState& o, int matIDfrom, int matIDto);
void drawLeafQuads(IvyModel& m, OutputState& o, int matIDfrom, int matIDto);
void deleteLeaves(IvyModel& m, OutputState& o);
} // namespace output
