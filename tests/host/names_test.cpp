#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/interface.h"

namespace {

INode* makeNamed(const std::string& name) {
    INode* n = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    n->SetName(name);
    return n;
}

std::string unique(std::string name) {
    GetCOREInterface()->MakeNameUnique(name);
    return name;
}

class UniqueNames : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->ResetScene(); }
};

TEST_F(UniqueNames, SuffixCountsOnFromTheHighestNumberInUse) {
    struct Case {
        std::vector<std::string> scene;
        std::string asked, expected;
    };
    const Case cases[] = {
        {{}, "ivyBranch", "ivyBranch"},
        {{"ivyBranch"}, "ivyBranch", "ivyBranch001"},
        {{"ivyBranch", "ivyBranch001"}, "ivyBranch", "ivyBranch002"},
        {{"Box", "Box007", "Box002"}, "Box", "Box008"},
        {{"Box007"}, "Box", "Box"},                  // the bare stem is free
        {{"Box003"}, "Box003", "Box004"},            // a numbered name counts on from its stem
        {{"Box003", "Box"}, "Box001", "Box001"},     // free numbers are kept as asked
        {{"ab", "abc005"}, "ab", "ab001"},           // another stem's numbers do not count
        {{"x", "x1234567890"}, "x", "x001"},         // ten digits are text, not a number
        {{"Leaf", "Leaf0999"}, "Leaf", "Leaf1000"},  // wider than three digits when needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        GetCOREInterface()->ResetScene();
        for (const auto& n : c.scene) makeNamed(n);
        EXPECT_EQ(unique(c.asked), c.expected);
    }
}

TEST_F(UniqueNames, EachNewNodeTakesTheNextNumber) {
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        std::string n = unique("ivyBranch");
        makeNamed(n);
        made.push_back(n);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"ivyBranch", "ivyBranch001", "ivyBranch002"}));
}

// The names in use follow every change of the scene: deletes, renames, copies made by cloning,
// and a reset.
TEST_F(UniqueNames, FollowTheScene) {
    Interface* ip = GetCOREInterface();
    makeNamed("Ivy");
    makeNamed("Ivy001");
    INode* top = makeNamed("Ivy002");
    EXPECT_EQ(unique("Ivy"), "Ivy003");

    top->Delete(0, FALSE);
    EXPECT_EQ(unique("Ivy"), "Ivy002");

    INode* renamed = ip->GetINodeByName(_M("Ivy001"));
    renamed->SetName("Other");
    EXPECT_EQ(unique("Ivy001"), "Ivy001");
    EXPECT_EQ(unique("Other"), "Other001");
    EXPECT_EQ(unique("Ivy"), "Ivy001");

    renamed->SetName("Ivy010");
    EXPECT_EQ(unique("Ivy"), "Ivy011");

    INodeTab tab;
    tab.Append(renamed);
    INodeTab copies;
    ASSERT_TRUE(ip->CloneNodes(tab, Point3(0, 0, 0), true, NODE_COPY, nullptr, &copies));
    ASSERT_EQ(copies.Count(), 1);
    EXPECT_EQ(copies[0]->GetName(), _M("Ivy011"));
    EXPECT_EQ(unique("Ivy"), "Ivy012");

    ip->ResetScene();
    EXPECT_EQ(unique("Ivy"), "Ivy");
    EXPECT_EQ(unique("Ivy010"), "Ivy010");
}

// Two nodes may carry one name; the name stays in use until both have left it.
TEST_F(UniqueNames, SharedNameStaysUsedUntilTheLastNodeLeavesIt) {
    INode* a = makeNamed("Twin");
    INode* b = makeNamed("Twin");
    a->Delete(0, FALSE);
    EXPECT_EQ(unique("Twin"), "Twin001");
    b->SetName("Single");
    EXPECT_EQ(unique("Twin"), "Twin");

    // Copying a node's settings copies its name too.
    INode* src = makeNamed("Source");
    b->CopySettingsTo(makeNamed("Target"));
    src->CopySettingsTo(b);
    src->Delete(0, FALSE);
    EXPECT_EQ(unique("Source"), "Source001");
    EXPECT_EQ(unique("Single"), "Single001") << "the first copy kept it";
}

} // namespace
