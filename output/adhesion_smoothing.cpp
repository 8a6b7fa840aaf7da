#include "output/adhesion_smoothing.h"
#include <vector>

namespace {
constexpr float kSmoothWeights[11] = {1.0f, 2.0f, 4.0f, 7.0f, 9.0f, 10.0f, 9.0f, 7.0f, 4.0f, 2.0f, 1.0f};
constexpr float kInvWeightSum = 0.017857144f; // the weights add up to 56

} // namespace

// A pass reads only the previous pass: the new values wait in smoothedAdhesion until every node
// of the root has one. Indices past either end take the end's vector.
void smoothAdhesion(IvyRoots& roots, int passes) {
    for (IvyRoot& root : roots) {
        std::vector<GrowthNode>& nodes = root.nodes;
        const int n = static_cast<int>(nodes.size());
        if (n == 0) continue;
        for (int pass = 0; pass < passes; ++pass) {
            for (int i = 0; i < n; ++i) {
                Point3 sum(0.0f, 0.0f, 0.0f);
                for (int k = -5; k <= 5; ++k) {
                    int j = i + k;
                    if (j < 0) j = 0;
                    if (j > n - 1) j = n - 1;
                    sum = sum + nodes[static_cast<size_t>(j)].adhesion * kSmoothWeights[k + 5];
                }
                nodes[static_cast<size_t>(i)].smoothedAdhesion = sum * kInvWeightSum;
            }
            for (GrowthNode& g : nodes) g.adhesion = g.smoothedAdhesion;
        }
    }
}

