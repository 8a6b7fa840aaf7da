#pragma once
// The branch build's smoothing of every root's adhesion vectors, in place: each pass replaces a
// node's vector by the weighted mean of it and its five neighbours on either side.
#include "model/growth_node.h"

void smoothAdhesion(IvyRoots& roots, int passes);
