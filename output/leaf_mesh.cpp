/*
 * The one function here only calls notAvailable, whatever arguments it gets.
 */
#include "model/ivy_model.h"
#include "model/not_available.h"
#include "outputs.h"

namespace output {
void drawLeavesOld(IvyModel&, int, int) { notAvailable("drawLeaves"); }
} // namespace output
