#include "app_fixture.h"
#include "crt_rand.h"
#include "node_count.h"
#include "primitives.h"
#include "values.h"

namespace {

// Nodes of all roots from the nested arrays of getIvyData: the reference.
int nodesOfIvyData(const IvyDriver& ivy) {
    const FPValue data = ivy.call("getIvyData");
    const auto* roots = static_cast<const Array*>(data.v);
    int n = 0;
    for (int r = 0; r < roots->size(); ++r)
        n += static_cast<const Array*>((*static_cast<const Array*>((*roots)[r]))[0])->size();
    return n;
}

class NodeCount : public AppTest {};

// Roots that branch often, die young (two nodes), and one that a branch made in the last call.
TEST_F(NodeCount, SplinesAndRootsGiveTheNodesOfIvyData) {
    IvyDriver ivy(ivyInterface());
    struct Case {
        const char* what;
        int iterations;
        const char* maxFloatLength;
        const char* branching;
    } cases[] = {
        {"no growth", 0, "0.25", "0.75"},  {"one call", 1, "0.25", "0.75"},  {"two calls", 2, "0.1", "0.1"},
        {"defaults", 150, "0.25", "0.75"}, {"early deaths", 200, "0.02", "0.2"}, {"dense branching", 120, "0.1", "0.05"},
    };
    int sawSingle = 0, sawShort = 0;
    for (const Case& c : cases) {
        for (int extra = 0; extra < 6; ++extra) { // a few lengths: some end on a branch
            SCOPED_TRACE(testing::Message() << c.what << " +" << extra);
            GetCOREInterface()->ResetScene();
            crt_srand(static_cast<std::uint32_t>(31 + extra));
            ivy.call("initIvy");
            ivy.assign("ivysize=2");
            ivy.assign(std::string("maxfloatlength=") + c.maxFloatLength);
            ivy.assign(std::string("branchingprobability=") + c.branching);
            ivy.assign("distancereduction=0");
            INode* box = CreateBoxNode(50, 50, 50);
            Point3 seed(0, -25.2f, 1);
            ivy.call("setSeedPos", {FPValue::PtRef(&seed)});
            ASSERT_TRUE(ivy.call("setClimbNode", {FPValue::Node(box)}).b);
            const int iterations = c.iterations == 0 ? 0 : c.iterations + extra;
            bool single = true;
            for (int i = 0; i < iterations; ++i) {
                const int before = ivy.call("getRootsCount").i;
                ivy.call("grow");
                single = ivy.call("getRootsCount").i > before;
            }
            ivy.call("drawSplines");
            const int expected = nodesOfIvyData(ivy);
            EXPECT_EQ(countGrowthNodes(ivy, single), expected);
            sawSingle += single ? 1 : 0;
            const FPValue data = ivy.call("getIvyData");
            const auto* roots = static_cast<const Array*>(data.v);
            for (int r = 0; r < roots->size(); ++r)
                sawShort += static_cast<const Array*>((*static_cast<const Array*>((*roots)[r]))[0])->size() == 2;
            if (c.iterations == 0) break;
        }
    }
    EXPECT_GT(sawSingle, 2); // runs that end on a branch took part
    EXPECT_GT(sawShort, 0);  // and roots that stopped at two nodes
}

} // namespace
