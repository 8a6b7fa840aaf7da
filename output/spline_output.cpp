#include "model/ivy_model.h"
#include "model/not_available.h"
#include "outputs.h"

namespace output {
void drawSplines(IvyModel&) { notAvailable("drawSplines"); }
void deleteSplines(IvyModel&) { notAvailable("deleteSplines"); }
} // namespace output
