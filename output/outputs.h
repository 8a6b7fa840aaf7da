#pragma once
// Scene geometry built from the grown roots; the nodes made are recorded in the output state.
class IvyModel;

namespace output {
struct OutputState;

void drawBranches(IvyModel& m, OutputState& o, int matID);
void deleteBranches(OutputState& o);
void drawSplines(IvyModel& m, OutputState& o);
void deleteSplines(OutputState& o);
// The current leaf builder (copies or instances of a leaf object) and the older one (quads).
void drawLeavesCurrent(IvyModel& m, OutputState& o, int matIDfrom, int matIDto);
void drawLeavesOld(IvyModel& m, OutputState& o, int matIDfrom, int matIDto);
void deleteLeaves(IvyModel& m, OutputState& o);
} // namespace output
