#include "data_export.h"
#include "model/ivy_model.h"
#include "model/not_available.h"

namespace data_export {
Value* getIvyData(IvyModel&) { notAvailable("getIvyData"); }
Value* getLeavesNodes(IvyModel&) { notAvailable("getLeavesNodes"); }
Value* getBranchesMesh(IvyModel&) { notAvailable("getBranchesMesh"); }
Value* getLeavesMesh(IvyModel&) { notAvailable("getLeavesMesh"); }
Value* getBranchesSpline(IvyModel&) { notAvailable("getBranchesSpline"); }
void cleanUP(IvyModel&) { notAvailable("cleanUP"); }
} // namespace data_export
