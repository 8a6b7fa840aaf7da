#pragma once
// The grown ivy and the nodes made from it, as script values.
class IvyModel;
class Value;

namespace data_export {
Value* getIvyData(IvyModel& m);
Value* getLeavesNodes(IvyModel& m);
Value* getBranchesMesh(IvyModel& m);
Value* getLeavesMesh(IvyModel& m);
Value* getBranchesSpline(IvyModel& m);
void cleanUP(IvyModel& m);
} // namespace data_export
