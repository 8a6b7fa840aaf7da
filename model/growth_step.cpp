#include "ivy_model.h"
#include "not_available.h"

void IvyModel::grow() { notAvailable("grow"); }
