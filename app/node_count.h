#pragma once
// The growth nodes of the current model, counted from what drawSplines made rather than from
// getIvyData, which copies every field of every node. drawSplines gives each root of n >= 3 nodes
// one spline of n - 1 knots; every root of fewer nodes has two, except at most one root of a single
// node: the one a branch made in the last grow call (a living root gains a node in every call, and a
// new root is alive), or the seed root before any call.
#include <vector>
#include "ivy_driver.h"

// Call after drawSplines. singleNodeRoot: the last grow call added a root, or no call was made.
int countGrowthNodes(const IvyDriver& ivy, bool singleNodeRoot);

// The same from getIvyData, for a model whose splines were not drawn; roots, when given, gets each
// root's node positions (x, y, z in turn).
int countIvyDataNodes(const IvyDriver& ivy, std::vector<std::vector<float>>* roots = nullptr);
