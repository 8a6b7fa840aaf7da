#pragma once
// The grown ivy and the nodes made from it, as script values.
class IvyModel;
class Value;
namespace output {
struct OutputState;
}

namespace data_export {
Value* getIvyData(IvyModel& m);
Value* getLeavesNodes(const output::OutputState& o);
Value* getBranchesMesh(const output::OutputState& o);
Value* getLeavesMesh(const output::OutputState& o);
Value* getBranchesSpline(const output::OutputState& o);
void cleanUP(output::OutputState& o);
} // namespace data_export
