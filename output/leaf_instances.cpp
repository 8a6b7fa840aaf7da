/*
 * Both leaf functions here only pass an operation name to notAvailable and ignore their arguments.
 */
#include "model/ivy_model.h"
#include "model/not_available.h"
#include "outputs.h"

namespace output {
void drawLeavesCurrent(IvyModel&, int, int) { notAvailable("drawLeaves"); }
void deleteLeaves(IvyModel&) { notAvailable("deleteLeaves"); }
} // namespace output
