// The budget check names the first phase whose measured cost would take the resident size past
// the budget. Budgets are set relative to this process's resident size, with margins far above
// what it changes by between calls.
#include <gtest/gtest.h>
#include <memory>
#include "resource_budget.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

struct Case {
    const char* phase;
    std::size_t nodes, leaves;
    budget::Leaves kind;
    const char* format;     // the scene file's extension, "" for none
    double renderPixels;    // 0: no picture
    std::size_t madeLeaves; // leaves of seeds already built
    std::size_t headroom;   // budget above the resident size now
    const char* expected;   // start of the message, empty: fits
};

TEST(BudgetWatch, NamesThePhaseThatWouldPassTheBudget) {
    const Case cases[] = {
        // 100 000 instance leaves: 68 MB built, 40 MB more in a glTF export, 56 MB more in OBJ, 440 MB in FBX.
        {"growth", 1000, 100000, budget::Leaves::Instance, "glb", 0, 0, 30 * MiB, "the leaves would exceed"},
        {"growth", 1000, 100000, budget::Leaves::Instance, "glb", 0, 0, 72 * MiB, "the export would exceed"},
        {"growth", 1000, 100000, budget::Leaves::Instance, "glb", 0, 0, 130 * MiB, ""},
        {"growth", 1000, 100000, budget::Leaves::Instance, "fbx", 0, 0, 130 * MiB, "the export would exceed"},
        {"growth", 1000, 100000, budget::Leaves::Instance, "", 0, 0, 72 * MiB, ""},
        {"leaves", 1000, 100000, budget::Leaves::None, "", 0, 0, 30 * MiB, ""},
        // 100 000 nodes: 85 MB of branch mesh.
        {"growth", 100000, 0, budget::Leaves::None, "", 0, 0, 50 * MiB, "the branches would exceed"},
        // The branch builder (45 MB) is given back before the splines (17.5 MB) are built.
        {"growth", 100000, 0, budget::Leaves::None, "", 0, 0, 90 * MiB, ""},
        // Past a phase its cost no longer counts.
        {"splines", 100000, 100000, budget::Leaves::Instance, "", 0, 0, 30 * MiB, ""},
        {"export", 0, 0, budget::Leaves::Instance, "glb", 0, 0, 30 * MiB, ""},
        // Leaves already made go into the file (40 MB) and the picture (46 MB, and 10 MB of pixels).
        {"export", 0, 0, budget::Leaves::Instance, "glb", 1280 * 960, 100000, 50 * MiB, "the render would exceed"},
        {"export", 0, 0, budget::Leaves::Instance, "glb", 0, 100000, 50 * MiB, ""},
        {"render", 0, 0, budget::Leaves::Instance, "glb", 1280 * 960, 100000, 250 * MiB, ""},
    };
    for (const Case& c : cases) {
        const std::size_t now = budget::residentBytes();
        ASSERT_GT(now, 0u);
        budget::Watch w(now + c.headroom, c.kind, c.format, c.renderPixels);
        if (c.madeLeaves) w.addSeed(1000, c.madeLeaves, 0);
        const std::string m = w.message(c.phase, c.nodes, c.leaves);
        if (*c.expected == 0) EXPECT_EQ(m, "") << c.phase << " " << c.nodes << " " << c.leaves << " " << c.format;
        else EXPECT_EQ(m.rfind(c.expected, 0), 0u) << m;
    }
}

// The plug-in's model lets go of its climb mesh before the files are written: a check before
// that counts it as given back (70 bytes a triangle), one at the export (after it) does not.
// 50 000 climb triangles: 7.3 MB in a glTF export, 3.5 MB given back.
TEST(BudgetWatch, TheModelsClimbMeshIsGivenBackBeforeTheExport) {
    const std::size_t now = budget::residentBytes();
    const budget::Watch w(now + 5 * MiB, budget::Leaves::None, "glb", 0, 50000);
    EXPECT_EQ(w.message("growth", 0, 0), "");
    EXPECT_EQ(w.message("splines", 0, 0), "");
    EXPECT_EQ(w.message("export", 0, 0).rfind("the export would exceed", 0), 0u);
}

// The way out named fits the phase: the picture can be left out, a heavy writer swapped.
TEST(BudgetWatch, SuggestsWhatTheOverPhaseAllows) {
    const std::size_t now = budget::residentBytes();
    budget::Watch fbx(now + 90 * MiB, budget::Leaves::Instance, "fbx");
    EXPECT_NE(fbx.message("growth", 1000, 100000).find("write .glb or .obj"), std::string::npos);
    budget::Watch glb(now + 72 * MiB, budget::Leaves::Instance, "glb");
    EXPECT_EQ(glb.message("growth", 1000, 100000).find("write .glb"), std::string::npos);
    budget::Watch picture(now + 50 * MiB, budget::Leaves::Instance, "glb", 1280 * 960);
    picture.addSeed(1000, 100000, 0);
    EXPECT_NE(picture.message("export", 0, 0).find("leave out --render"), std::string::npos);
}

TEST(BudgetWatch, ALeafBuildHalfDoneCountsHalfItsLeaves) {
    const std::size_t now = budget::residentBytes();
    budget::Watch w(now + 40 * MiB, budget::Leaves::Instance);
    EXPECT_NE(w.message("leaves", 0, 100000, 0), "");   // 68 MB to come
    EXPECT_EQ(w.message("leaves", 0, 100000, 50), "");  // 34 MB to come
}

TEST(BudgetWatch, NoBudgetNeverRefuses) {
    budget::Watch w(static_cast<std::size_t>(-1), budget::Leaves::Instance, "glb", 1e6);
    EXPECT_EQ(w.message("growth", 1u << 30, 1u << 30), "");
}

// Roots that stopped growing still count in the bound by roots; the heap the nodes take does not
// grow for them.
TEST(GrowthBound, TheHeapBoundsNodesOfRootsThatStoppedGrowing) {
    budget::GrowthBound bound;
    for (int i = 0; i < 100; ++i) bound.afterGrow(1000); // 100 000 by roots
    auto nodes = std::make_unique<char[]>(10000 * 84);    // the heap of 10 000 nodes
    nodes[0] = 1;
    const std::size_t tight = bound.tight(1000);
    if (budget::heapInUse() == 0) GTEST_SKIP() << "the allocator does not tell what it has handed out";
    EXPECT_GE(tight, 10000u);
    EXPECT_LT(tight, 20000u);
    EXPECT_EQ(bound.next(1000), 101002u);
}

TEST(LeafShare, FollowsLeafProbability) {
    EXPECT_EQ(budget::leafShare(0.0f), 1.0);
    EXPECT_EQ(budget::leafShare(-1.0f), 1.0);
    // Measured on the sample meshes and the wall at 0.5: 0.24-0.25.
    EXPECT_NEAR(budget::leafShare(0.5f), 0.25, 0.02);
    EXPECT_EQ(budget::leafShare(1.4f), 0.0);
    double last = 1.0;
    for (float p = 0.1f; p < 0.95f; p += 0.1f) {
        const double s = budget::leafShare(p);
        EXPECT_LT(s, last) << p;
        last = s;
    }
    EXPECT_EQ(budget::expectedLeaves(1000, 20, 0.0f), 20000u);
    EXPECT_EQ(budget::expectedLeaves(1000, 0, 0.0f), 0u);
}

} // namespace
