// The budget check names the first phase whose measured cost would take the resident size past
// the budget. Budgets are set relative to this process's resident size, with margins far above
// what it changes by between calls.
#include <gtest/gtest.h>
#include "resource_budget.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

struct Case {
    const char* phase;
    std::size_t nodes, leaves;
    budget::Leaves kind;
    bool exporting;
    std::size_t headroom; // budget above the resident size now
    const char* expected; // start of the message, empty: fits
};

TEST(BudgetWatch, NamesThePhaseThatWouldPassTheBudget) {
    const Case cases[] = {
        // 100 000 instance leaves: 65 MB built, 480 MB more in the export.
        {"growth", 1000, 100000, budget::Leaves::Instance, true, 30 * MiB, "the leaves would exceed"},
        {"growth", 1000, 100000, budget::Leaves::Instance, true, 200 * MiB, "the export would exceed"},
        {"growth", 1000, 100000, budget::Leaves::Instance, false, 200 * MiB, ""},
        {"leaves", 1000, 100000, budget::Leaves::None, false, 30 * MiB, ""},
        // 100 000 nodes: 110 MB of branch mesh.
        {"growth", 100000, 0, budget::Leaves::None, false, 50 * MiB, "the branches would exceed"},
        // Past a phase its cost no longer counts.
        {"splines", 100000, 100000, budget::Leaves::Instance, false, 30 * MiB, ""},
        {"export", 0, 0, budget::Leaves::Instance, true, 30 * MiB, ""},
    };
    for (const Case& c : cases) {
        const std::size_t now = budget::residentBytes();
        ASSERT_GT(now, 0u);
        budget::Watch w(now + c.headroom, c.kind, c.exporting);
        const std::string m = w.message(c.phase, c.nodes, c.leaves);
        if (*c.expected == 0) EXPECT_EQ(m, "") << c.phase << " " << c.nodes << " " << c.leaves;
        else EXPECT_EQ(m.rfind(c.expected, 0), 0u) << m;
    }
}

TEST(BudgetWatch, ALeafBuildHalfDoneCountsHalfItsLeaves) {
    const std::size_t now = budget::residentBytes();
    budget::Watch w(now + 40 * MiB, budget::Leaves::Instance, false);
    EXPECT_NE(w.message("leaves", 0, 100000, 0), "");   // 65 MB to come
    EXPECT_EQ(w.message("leaves", 0, 100000, 50), "");  // 32 MB to come
}

TEST(BudgetWatch, NoBudgetNeverRefuses) {
    budget::Watch w(static_cast<std::size_t>(-1), budget::Leaves::Instance, true);
    EXPECT_EQ(w.message("growth", 1u << 30, 1u << 30), "");
}

} // namespace
