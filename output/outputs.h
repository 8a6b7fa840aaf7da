#pragma once
// Scene geometry built from the grown roots.
class IvyModel;

namespace output {
void drawBranches(IvyModel& m, int matID);
void deleteBranches(IvyModel& m);
void drawSplines(IvyModel& m);
void deleteSplines(IvyModel& m);
// The current leaf builder (copies or instances of a leaf object) and the older one (quads).
void drawLeavesCurrent(IvyModel& m, int matIDfrom, int matIDto);
void drawLeavesOld(IvyModel& m, int matIDfrom, int matIDto);
void deleteLeaves(IvyModel& m);
} // namespace output
