#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <omp.h>
#include "host/crt_rand.h"
#include "model/growth_team.h"
#include "model_fixtures.h"
#include "host/primitives.h"

using namespace fixtures;

namespace {

class GrowthStep : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        crt_set_rand_state(12345);
    }
    void set(const char* name, float v) { script::set_property(ivy(), name, FPValue::Float(v)); }
    void set(const char* name, int v) { script::set_property(ivy(), name, FPValue::Int(v)); }
    void setBool(const char* name, bool v) { script::set_property(ivy(), name, FPValue::Bool(v)); }
    float get(const char* name) { return script::get_property(ivy(), name).f; }
};

// The generator state after n more draws.
std::uint32_t advanced(std::uint32_t state, int n) {
    std::uint32_t saved = crt_rand_state();
    crt_set_rand_state(state);
    for (int i = 0; i < n; ++i) crt_rand();
    std::uint32_t r = crt_rand_state();
    crt_set_rand_state(saved);
    return r;
}

bool allFinite(const IvyRoots& roots) {
    for (const IvyRoot& r : roots)
        for (const GrowthNode& n : r.nodes)
            if (!finite(n.position) || !finite(n.primaryDirection) || !finite(n.adhesion) ||
                !finite(n.smoothedAdhesion) || !std::isfinite(n.length) || !std::isfinite(n.floatLength))
                return false;
    return true;
}

// A straight root along x with nodes at x = 0 .. count - 1 (path length equal to x).
IvyRoot straightRoot(int count, int parents) {
    IvyRoot r;
    r.parents = parents;
    for (int i = 0; i < count; ++i) {
        GrowthNode n;
        n.position = Point3(static_cast<float>(i), 0.0f, 0.0f);
        n.length = static_cast<float>(i);
        n.floatLength = 0.0f;
        r.nodes.push_back(n);
    }
    return r;
}

TEST_F(GrowthStep, FirstStepFarFromTheMeshFollowsTheDirectionSum) {
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateBoxNode(2, 2, 2))}).b);
    Point3 seed(100, 0, 0);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    setBool("useMultiCore", false);
    struct Case {
        float variation;
        int draws; // discarded, limit (only with a variation), three for the direction, two in the pass
    } cases[] = {{35.0f, 7}, {0.0f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variation);
        call("setSeedPos", {FPValue::PtRef(&seed)});
        set("maxfloatlengthVariation", c.variation);
        const IvyModel& m = model();
        const float total = (0.85f + 0.5f) + 0.1751f;
        const float pw = 0.85f / total, rw = 0.5f / total;
        const float s = (0.0127f * 0.005f) * m.boundingSphereRadius;

        const std::uint32_t start = crt_rand_state();
        crt_rand();
        if (c.variation > 0) crt_rand();
        float u1 = crt_unit(), u2 = crt_unit(), u3 = crt_unit();
        crt_set_rand_state(start);
        Point3 r = Normalize(Point3(u3 - 0.5f, u2 - 0.5f, u1 - 0.5f));
        r.z += 0.2f;
        r = Normalize(r);
        Point3 want = seed + (r * rw + Point3(0, 0, 1) * pw) * s;

        call("grow");
        EXPECT_EQ(crt_rand_state(), advanced(start, c.draws));
        ASSERT_EQ(m.roots[0].nodes.size(), 2u);
        const GrowthNode& n = m.roots[0].nodes[1];
        EXPECT_FLOAT_EQ(n.position.x, want.x);
        EXPECT_FLOAT_EQ(n.position.y, want.y);
        EXPECT_FLOAT_EQ(n.position.z, want.z);
        EXPECT_FALSE(n.climbing);
        EXPECT_EQ(n.adhesion, Point3(0, 0, 0));
        EXPECT_FLOAT_EQ(n.length, Length(want - seed));
        EXPECT_EQ(n.floatLength, n.length);
        Point3 dir = Normalize(Normalize(want - seed) * 0.5f + Point3(0, 0, 1) * 0.5f);
        EXPECT_TRUE(n.primaryDirection.Equals(dir, 1e-6f));
        EXPECT_FLOAT_EQ(get("primaryweight"), pw);
        EXPECT_FLOAT_EQ(get("randomweight"), rw);
        // Restore the stored weights for the next case.
        set("primaryweight", 0.85f);
        set("randomweight", 0.5f);
        set("adhesionweight", 0.1751f);
    }
}

// Straight up, then gravity pulls the second step down by (floatLength / limit)^0.7 of a step
// times its weight; the limit is drawn between (100 - variation) / 100.01 of maxFloatLength and
// all of it.
TEST_F(GrowthStep, GravityGrowsWithTheFreeLengthAgainstTheDrawnLimit) {
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateBoxNode(2, 2, 2))}).b);
    setBool("useMultiCore", false);
    for (float variation : {0.0f, 35.0f}) {
        SCOPED_TRACE(variation);
        Point3 seed(100, 0, 0);
        call("setSeedPos", {FPValue::PtRef(&seed)});
        set("randomweight", 0.0f);
        set("adhesionweight", 0.0f);
        set("primaryweight", 1.0f);
        set("maxfloatlengthVariation", variation);
        set("maxfloatlength", 0.01f);
        set("gravityweight", 100.0f); // strong enough to pull the second step downwards
        const IvyModel& m = model();
        const float s = (0.0127f * 0.005f) * m.boundingSphereRadius;
        call("grow");
        float limit = 0.01f;
        if (variation > 0) {
            const std::uint32_t before = crt_rand_state();
            crt_rand(); // discarded
            float u = crt_unit();
            crt_set_rand_state(before);
            float low = static_cast<float>((100.0 - 35.0) / 100.01) * 0.01f;
            limit = u * (0.01f - low) + low;
            ASSERT_LT(limit, 0.01f);
        }
        limit = limit * m.boundingSphereRadius;
        call("grow");
        ASSERT_EQ(m.roots[0].nodes.size(), 3u);
        const GrowthNode &a = m.roots[0].nodes[1], &b = m.roots[0].nodes[2];
        EXPECT_FLOAT_EQ(a.position.z, s);
        const float k = std::pow(a.floatLength / limit, 0.7f);
        ASSERT_GT(100.0f * k, 1.0f);
        EXPECT_NEAR(b.position.z - a.position.z, s - s * 100.0f * k, 1e-6f * s);
        EXPECT_EQ(b.position.x, 100.0f);
        EXPECT_FALSE(b.climbing);
        EXPECT_FLOAT_EQ(b.floatLength, a.floatLength + Length(b.position - a.position));
        // The direction carried on is the grown one without its gravity part.
        EXPECT_EQ(b.primaryDirection, Point3(0, 0, 1));
    }
}

TEST_F(GrowthStep, RootAfloatTooLongGetsOneLastNode) {
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateBoxNode(2, 2, 2))}).b);
    Point3 seed(100, 0, 0);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    setBool("useMultiCore", false);
    set("maxfloatlengthVariation", 0.0f);
    set("maxfloatlength", 0.00001f); // below one step
    const IvyRoot& r = model().roots[0];
    call("grow");
    EXPECT_TRUE(r.alive);
    call("grow");
    EXPECT_FALSE(r.alive);
    EXPECT_EQ(r.nodes.size(), 3u);
    const std::uint32_t before = crt_rand_state();
    call("grow");
    EXPECT_EQ(model().roots[0].nodes.size(), 3u);
    // A dead root neither steps nor is scanned for branches: only the discarded draw is made.
    EXPECT_EQ(crt_rand_state(), advanced(before, 1));
    EXPECT_TRUE(model().ivyCreated);
}

TEST_F(GrowthStep, OpenCasesNeverPutNonFiniteValuesIntoNodes) {
    struct Case {
        const char* what;
        bool capture;
        float primary, random, adhesion, maxFloat, variation;
    } cases[] = {
        {"before any capture", false, 0.85f, 0.5f, 0.1751f, 1.0f, 35.0f},
        {"weights summing to zero", true, 1.0f, -1.0f, 0.0f, 1.0f, 35.0f},
        {"all weights zero", true, 0.0f, 0.0f, 0.0f, 1.0f, 35.0f},
        {"float limit zero", true, 0.85f, 0.5f, 0.1751f, 0.0f, 35.0f},
        {"variation above 100", true, 0.85f, 0.5f, 0.1751f, 1.0f, 250.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call("initIvy");
        if (c.capture) {
            ASSERT_TRUE(call("setClimbNode", {FPValue::Node(CreateSphereNode(10, Point3(0, 0, 0), 12))}).b);
        }
        Point3 seed(0, -10.5f, 0);
        call("setSeedPos", {FPValue::PtRef(&seed)});
        set("ivysize", 0.2f);
        set("distancereduction", 0.0f);
        set("primaryweight", c.primary);
        set("randomweight", c.random);
        set("adhesionweight", c.adhesion);
        set("maxfloatlength", c.maxFloat);
        set("maxfloatlengthVariation", c.variation);
        for (int i = 0; i < 60; ++i) call("grow");
        EXPECT_TRUE(allFinite(model().roots));
        const float total = (c.primary + c.random) + c.adhesion;
        if (total == 0.0f) {
            // Kept as set, and the root moves by gravity alone: not at all while it has not floated.
            EXPECT_EQ(get("primaryweight"), c.primary);
            EXPECT_EQ(get("randomweight"), c.random);
            EXPECT_EQ(model().roots[0].nodes[1].position, seed);
        }
    }
}

TEST_F(GrowthStep, TwoSingleCoreRunsFromTheSameStateAreIdentical) {
    auto run = [&](std::uint32_t state, bool multiCore, int iterations = 150) {
        call("initIvy");
        INode* box = CreateBoxNode(50, 50, 50);
        Point3 seed(0, -25.2f, 1);
        call("setSeedPos", {FPValue::PtRef(&seed)});
        EXPECT_TRUE(call("setClimbNode", {FPValue::Node(box)}).b);
        setBool("useMultiCore", multiCore);
        set("ivysize", 0.5f);
        set("distancereduction", 1.0f);
        crt_set_rand_state(state);
        for (int i = 0; i < iterations; ++i) call("grow");
        return std::make_pair(model().roots, crt_rand_state());
    };
    auto same = [](const IvyRoots& a, const IvyRoots& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].alive != b[i].alive || a[i].parents != b[i].parents || a[i].nodes.size() != b[i].nodes.size()) return false;
            for (size_t j = 0; j < a[i].nodes.size(); ++j)
                if (!sameBits(a[i].nodes[j], b[i].nodes[j])) return false;
        }
        return true;
    };
    auto [first, endState] = run(777, false);
    auto [second, endState2] = run(777, false);
    ASSERT_GT(first.size(), 2u); // branching took part
    EXPECT_TRUE(same(first, second));
    EXPECT_EQ(endState, endState2);
    auto [other, ignored] = run(778, false);
    EXPECT_FALSE(same(first, other));
    // Worker states come from the caller's, so multi-core runs repeat too on one machine.
    auto [multi, m1] = run(777, true, 60);
    auto [multi2, m2] = run(777, true, 60);
    ASSERT_GT(multi.size(), 1u);
    EXPECT_TRUE(same(multi, multi2));
    EXPECT_EQ(m1, m2);
}

// Every root draws the stretch of the sequence that one thread would give it: any team, sized by
// the thread limit a user sets, grows the roots one thread grows, and leaves the generator where
// one thread leaves it. A box with branching and roots that die afloat.
TEST_F(GrowthStep, EveryThreadCountGrowsTheSingleThreadRoots) {
    struct Run {
        IvyRoots roots;
        std::uint32_t end;
        int widestTeam;
    };
    auto run = [&](bool multiCore, int threadLimit, float variation) {
        call("initIvy");
        INode* box = CreateBoxNode(50, 50, 50);
        Point3 seed(0, -25.2f, 1);
        call("setSeedPos", {FPValue::PtRef(&seed)});
        EXPECT_TRUE(call("setClimbNode", {FPValue::Node(box)}).b);
        setBool("useMultiCore", multiCore);
        set("ivysize", 2.0f);
        set("distancereduction", 0.2f);
        set("branchingprobability", 0.3f);
        set("maxfloatlength", 0.1f);
        set("maxfloatlengthVariation", variation);
        const int savedLimit = omp_get_max_threads();
        omp_set_num_threads(threadLimit);
        crt_set_rand_state(4242);
        Run r{{}, 0, 1};
        for (int i = 0; i < 200; ++i) {
            call("grow");
            r.widestTeam = std::max(r.widestTeam, growth_team::lastTeam());
        }
        omp_set_num_threads(savedLimit);
        r.roots = model().roots;
        r.end = crt_rand_state();
        return r;
    };
    const double savedWork = growth_team::minWorkPerThread();
    growth_team::setMinWorkPerThread(0.0); // the largest team the limit allows, on any work
    const int all = omp_get_num_procs();
    for (float variation : {35.0f, 0.0f}) {
        SCOPED_TRACE(variation);
        const Run one = run(false, all, variation);
        int dead = 0;
        for (const IvyRoot& r : one.roots) dead += r.alive ? 0 : 1;
        ASSERT_GT(one.roots.size(), 20u);
        ASSERT_GT(dead, 0);
        for (int threads : {1, 2, 3, 4, all}) {
            SCOPED_TRACE(threads);
            const Run multi = run(true, threads, variation);
            // The limit holds, and up to four threads did take part.
            EXPECT_LE(multi.widestTeam, threads);
            EXPECT_GE(multi.widestTeam, std::min(threads, 4)) << "widest team";
            ASSERT_EQ(multi.roots.size(), one.roots.size());
            for (size_t i = 0; i < one.roots.size(); ++i) {
                const IvyRoot &a = one.roots[i], &b = multi.roots[i];
                ASSERT_EQ(a.alive, b.alive) << i;
                ASSERT_EQ(a.parents, b.parents) << i;
                ASSERT_EQ(a.nodes.size(), b.nodes.size()) << i;
                for (size_t j = 0; j < a.nodes.size(); ++j) ASSERT_TRUE(sameBits(a.nodes[j], b.nodes[j])) << i << "," << j;
            }
            EXPECT_EQ(multi.end, one.end);
        }
    }
    growth_team::setMinWorkPerThread(savedWork);
}

TEST(GrowthTeam, SizedByWorkWithinTheLimits) {
    const double w = 1000.0; // the least work per thread in these cases
    struct Case {
        int living;
        double nsPerRoot;
        int maxThreads;
        int threads;
    } cases[] = {
        {100, 0.0, 8, 1},     // not measured yet: one thread measures
        {100, 5.0, 8, 1},     // 500 ns of work in all
        {100, 20.0, 8, 2},    // 2000 ns
        {100, 1000.0, 8, 8},  // the limit
        {100, 1000.0, 1, 1},  // a limit of one
        {3, 1e6, 8, 3},       // at most one thread per root
        {0, 1e6, 8, 1},
        {100, 1e300, 4, 4},   // work too large to count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.living << " roots, " << c.nsPerRoot << " ns, " << c.maxThreads);
        EXPECT_EQ(growth_team::size(c.living, c.nsPerRoot, c.maxThreads, w), c.threads);
    }
    EXPECT_EQ(growth_team::size(100, 1.0, 6, 0.0), 6); // no threshold: the limit
}

// Teams start at two threads and double while they pay; one that barely pays is halved. A call
// that loses more than the teams saved since the cap last changed sends the calls back to one
// thread; a larger team is tried again later, after a wait that doubles with every loss.
TEST(GrowthTeam, TeamsGrowWhileTheyPayAndStopWhenTheyLose) {
    const double w = 1000.0, work = 100 * 1000.0; // 100 roots of 1 us: room for 100 threads
    growth_team::Picker p;
    EXPECT_EQ(p.pick(100, 8, w), 1); // nothing measured yet
    p.measured(1, 100, work, 0.0, false);
    EXPECT_TRUE(p.wantsCpuTime(100, w));
    EXPECT_EQ(p.pick(100, 8, w), 1); // a wall time alone starts no team
    p.measured(1, 100, work, 0.0, true);
    EXPECT_EQ(p.pick(100, 8, w), 2);
    p.measured(2, 100, work, work / 1.8, true);
    EXPECT_EQ(p.pick(100, 8, w), 4);
    p.measured(4, 100, work, work / 3.5, true);
    EXPECT_EQ(p.pick(100, 8, w), 8);
    EXPECT_EQ(p.pick(100, 3, w), 3); // a lower thread limit wins over the cap
    p.measured(8, 100, work, work / 1.1, true); // barely pays: halved
    EXPECT_EQ(p.pick(100, 8, w), 4);
    p.measured(4, 100, work, work * 1.5, true); // a loss: one thread
    auto waitAtOne = [&] {
        int calls = 1;
        while (p.pick(100, 8, w) == 1) ++calls;
        return calls;
    };
    EXPECT_EQ(waitAtOne(), growth_team::kRetryAfterCalls);
    EXPECT_EQ(p.cap(), 2);
    p.measured(2, 100, work, work * 2.0, true); // the try loses: the next waits twice as long
    EXPECT_EQ(waitAtOne(), 2 * growth_team::kRetryAfterCalls);
    // Three calls that save 0.47 work each absorb a loss of 0.3 work, not a further one of 2.
    for (int i = 0; i < 3; ++i) p.measured(2, 100, work, work / 1.9, true);
    p.measured(2, 100, work, work * 1.3, true);
    EXPECT_EQ(p.pick(100, 8, w), 2);
    p.measured(2, 100, work, work * 3.0, true);
    EXPECT_EQ(waitAtOne(), 4 * growth_team::kRetryAfterCalls);
}

// Roots grown through the script interface keep the record's invariants.
TEST_F(GrowthStep, GrowingOnABoxAndASphereKeepsTheInvariants) {
    struct Case {
        const char* what;
        std::function<INode*()> climb;
        Point3 seed;
    } cases[] = {
        {"box", [] { return CreateBoxNode(50, 50, 50); }, {3, -25.2f, 1}},
        {"sphere", [] { return CreateSphereNode(30, Point3(0, 0, 0), 24); }, {0, -30.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        call("initIvy");
        Point3 seed = c.seed;
        call("setSeedPos", {FPValue::PtRef(&seed)});
        ASSERT_TRUE(call("setClimbNode", {FPValue::Node(c.climb())}).b);
        set("ivysize", 0.5f);
        set("distancereduction", 1.0f);
        set("branchingprobability", 0.6f);
        const int iterations = 300;
        for (int k = 1; k <= iterations; ++k) {
            call("grow");
            ASSERT_LE(call("getRootsCount").i, 1 + k);
            ASSERT_FALSE(call("isWorking").b);
        }
        EXPECT_FLOAT_EQ((get("primaryweight") + get("randomweight")) + get("adhesionweight"), 1.0f);
        const IvyRoots& roots = model().roots;
        ASSERT_GT(roots.size(), 1u);
        EXPECT_TRUE(allFinite(roots));
        EXPECT_EQ(roots[0].parents, 0);
        int climbingNodes = 0;
        for (size_t i = 0; i < roots.size(); ++i) {
            SCOPED_TRACE(i);
            const IvyRoot& r = roots[i];
            ASSERT_FALSE(r.nodes.empty());
            EXPECT_EQ(r.nodes[0].length, 0.0f);
            for (size_t j = 1; j < r.nodes.size(); ++j) {
                EXPECT_GE(r.nodes[j].length, r.nodes[j - 1].length);
                if (r.nodes[j].climbing) {
                    EXPECT_EQ(r.nodes[j].floatLength, 0.0f);
                    ++climbingNodes;
                }
                EXPECT_NEAR(Length(r.nodes[j].primaryDirection), 1.0f, 1e-5f);
            }
            if (i == 0) continue;
            // A branch starts exactly at a node of an earlier root one generation up, with its free length.
            bool found = false;
            for (size_t q = 0; q < i && !found; ++q) {
                if (roots[q].parents != r.parents - 1) continue;
                for (const GrowthNode& n : roots[q].nodes)
                    if (sameBits(n.position, r.nodes[0].position) && n.floatLength == r.nodes[0].floatLength) found = true;
            }
            EXPECT_TRUE(found);
            EXPECT_TRUE(r.nodes[0].climbing);
        }
        EXPECT_GT(climbingNodes, 0); // the ivy did touch the surface
    }
}

// A straight root of five nodes and no captured surface: the step length is 0, so phase one
// only repeats each tip, and branching sees the hand-made lengths.
class Branching : public GrowthStep {
protected:
    void SetUp() override {
        GrowthStep::SetUp();
        setBool("useMultiCore", false);
        set("maxfloatlengthVariation", 0.0f);
        set("branchingprobability", 0.0f); // the first node with a positive weight and draw qualifies
    }
};

TEST_F(Branching, BranchStartsBitForBitAtItsNodeAndCarriesItsFreeLength) {
    IvyRoot r = straightRoot(5, 1);
    r.nodes[1].position = Point3(0.1f, 1.0f / 3.0f, -7.3e-5f);
    r.nodes[1].floatLength = 0.25f;
    model().roots = {r};
    set("distancereduction", 0.0f);
    const int redraws = GetCOREInterface()->RedrawViewsCount(), complete = GetCOREInterface()->CompleteRedrawCount();
    call("grow");
    const IvyRoots& roots = model().roots;
    ASSERT_EQ(roots.size(), 2u);
    const GrowthNode& first = roots[1].nodes[0];
    EXPECT_TRUE(sameBits(first.position, r.nodes[1].position));
    EXPECT_EQ(first.floatLength, 0.25f);
    EXPECT_TRUE(first.climbing);
    EXPECT_EQ(first.length, 0.0f);
    EXPECT_EQ(first.primaryDirection, Point3(0, 0, 1));
    EXPECT_EQ(first.adhesion, Point3(0, 0, 0));
    EXPECT_EQ(roots[1].parents, 2);
    EXPECT_TRUE(roots[1].alive);
    EXPECT_FALSE(model().ivyCreated);
    EXPECT_EQ(GetCOREInterface()->RedrawViewsCount(), redraws + 1);
    EXPECT_EQ(GetCOREInterface()->CompleteRedrawCount(), complete + 1);
    EXPECT_TRUE(roots::startsAt(roots, r.nodes[1].position));
}

TEST_F(Branching, AvoidSamePointSkipsMiddleNodesWhereARootStarts) {
    struct Case {
        bool avoid;
        float branchX;
        int draws; // discarded, 3 per living root, and one per node visited in the pass
    } cases[] = {{false, 1.0f, 1 + 6 + 2}, {true, 2.0f, 1 + 6 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avoid);
        IvyRoot other = straightRoot(1, 1);
        other.nodes[0].position = Point3(1, 0, 0);
        model().roots = {straightRoot(5, 0), other};
        setBool("avoidSamePoint", c.avoid);
        set("distancereduction", 0.0f);
        const std::uint32_t start = crt_rand_state();
        call("grow");
        ASSERT_EQ(model().roots.size(), 3u);
        EXPECT_EQ(model().roots[2].nodes[0].position, Point3(c.branchX, 0, 0));
        EXPECT_EQ(crt_rand_state(), advanced(start, c.draws));
    }
    // The first node stays eligible although its own root starts there.
    model().roots = {straightRoot(3, 0)};
    set("branchingprobability", -1.0f);
    call("grow");
    ASSERT_EQ(model().roots.size(), 2u);
    EXPECT_EQ(model().roots[1].nodes[0].position, Point3(0, 0, 0));
}

TEST_F(Branching, DistanceReductionKeepsBranchesAwayFromTheTip) {
    // The candidate is node 1 (x = 1); after phase one the tip is at x = 4: distance 3.
    struct Case {
        float reduction;
        int parents;
        bool branches;
        float after;
    } cases[] = {
        {0.0f, 0, true, 0.0f},
        {-1.0f, 0, true, -1.0f},
        {1.0f, 0, true, static_cast<float>(3.0 * 0.025 + static_cast<double>(1.0f))},
        {1.0f, 1, true, static_cast<float>(3.0 * 0.025 + static_cast<double>(1.0f))},
        {1.0f, 2, true, 1.0f}, // deeper roots do not push later branches away
        {3.0f, 0, false, 3.0f},
        {4.0f, 0, false, 4.0f},
        {1.0f, 5, false, 1.0f}, // more parents than the model allows: never a candidate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reduction << " parents " << c.parents);
        model().roots = {straightRoot(5, c.parents)};
        model().ivyCreated = false;
        set("distancereduction", c.reduction);
        const int redraws = GetCOREInterface()->RedrawViewsCount();
        call("grow");
        EXPECT_EQ(model().roots.size(), c.branches ? 2u : 1u);
        EXPECT_EQ(get("distancereduction"), c.after);
        EXPECT_EQ(GetCOREInterface()->RedrawViewsCount(), redraws + (c.branches ? 1 : 0));
        // A candidate turned down for distance still leaves ivyCreated alone.
        EXPECT_EQ(model().ivyCreated, c.parents > 4);
    }
}

// The pass as plainly stated: one draw per node visited, then the weight and the threshold.
struct PlainPass {
    bool branched = false;
    size_t root = 0, node = 0;
    std::uint32_t state = 0;
};
PlainPass plainPass(const IvyModel& m) {
    PlainPass out;
    for (size_t i = 0; i < m.roots.size() && !out.branched; ++i) {
        const IvyRoot& r = m.roots[i];
        if (!r.alive || r.parents > m.parents || r.nodes.empty()) continue;
        for (size_t j = 0; j < r.nodes.size(); ++j) {
            float u = crt_unit();
            float ratio = r.nodes[j].length / r.nodes.back().length;
            float w = 1.0f - (std::cos((ratio + ratio) * 3.1415927f) * 0.5f + 0.5f);
            if (m.avoidSamePoint && j >= 1 && j + 2 <= r.nodes.size() && roots::startsAt(m.roots, r.nodes[j].position)) continue;
            if (u * w > m.branchingProbability) {
                out = {true, i, j, 0};
                break;
            }
        }
    }
    out.state = crt_rand_state();
    return out;
}

TEST_F(Branching, PassMatchesThePlainScanForAnyThreshold) {
    // 400 roots of 57 to 63 nodes; in the second layout the first 200 have all their length at the
    // tip, so their nodes weigh 0, and every fourth root starts where a node of the one before lies.
    set("distancereduction", 0.0f);
    const float nan = std::nanf("");
    for (bool weightless : {false, true}) {
        IvyRoots many;
        for (int i = 0; i < 400; ++i) {
            IvyRoot r = straightRoot(57 + i % 7, i % 3 == 2 ? 9 : 0);
            for (GrowthNode& n : r.nodes) {
                n.position.y = static_cast<float>(i);
                if (weightless && i < 200 && &n != &r.nodes.back()) n.length = 0.0f;
            }
            if (i % 4 == 3) r.nodes[0].position = many.back().nodes[30].position;
            r.alive = i % 7 != 5;
            many.push_back(r);
        }
        for (bool avoid : {false, true})
            for (float probability : {-1.0f, 0.0f, 0.5f, 0.75f, 0.99f, 0.99997f, 1.0f, 2.0f, nan}) {
                SCOPED_TRACE(testing::Message() << weightless << " " << avoid << " " << probability);
                set("branchingprobability", probability);
                setBool("avoidSamePoint", avoid);
                model().roots = many;
                crt_set_rand_state(777);
                const PlainPass want = plainPass(model());
                crt_set_rand_state(777);
                EXPECT_EQ(branchingPass(model()), want.branched);
                EXPECT_EQ(crt_rand_state(), want.state);
                ASSERT_EQ(model().roots.size(), many.size() + (want.branched ? 1 : 0));
                if (want.branched) {
                    EXPECT_TRUE(sameBits(model().roots.back().nodes[0].position, many[want.root].nodes[want.node].position));
                }
            }
    }
}

TEST_F(Branching, ADrawJustAboveTheThresholdQualifiesAtFullWeight) {
    // The middle node of a root of 3 or 5 nodes has weight 1. A start state where its draw d is
    // high and every other draw of the root low: a threshold just below d / 32767 branches there,
    // one at d / 32767 does not.
    set("distancereduction", 0.0f);
    for (int count : {3, 5}) {
        SCOPED_TRACE(count);
        const int middle = count / 2;
        std::uint32_t start = 777;
        int d = 0;
        for (;; ++start) {
            std::uint32_t s = start;
            int draws[5];
            for (int k = 0; k < count; ++k) draws[k] = crt_rand_next(s);
            bool othersLow = true;
            for (int k = 0; k < count; ++k) othersLow = othersLow && (k == middle || draws[k] < 16000);
            if (othersLow && draws[middle] >= 24000) {
                d = draws[middle];
                break;
            }
        }
        for (int below : {1, 0}) {
            model().roots = {straightRoot(count, 0)};
            set("branchingprobability", static_cast<float>(d - below) / 32767.0f);
            crt_set_rand_state(start);
            EXPECT_EQ(branchingPass(model()), below == 1);
            ASSERT_EQ(model().roots.size(), below == 1 ? 2u : 1u);
            if (below == 1) {
                EXPECT_EQ(model().roots[1].nodes[0].position, Point3(static_cast<float>(middle), 0, 0));
            }
            EXPECT_EQ(crt_rand_state(), advanced(start, below == 1 ? middle + 1 : count));
        }
    }
}

TEST_F(Branching, NoRootsOrNoLengthMeansNoCandidate) {
    call("resetIvy");
    set("primaryweight", 2.0f);
    set("randomweight", 1.0f);
    set("adhesionweight", 1.0f);
    const std::uint32_t start = crt_rand_state();
    call("grow");
    EXPECT_EQ(crt_rand_state(), advanced(start, 1));
    EXPECT_TRUE(call("isIvyCreated").b);
    EXPECT_EQ(call("getRootsCount").i, 0);
    EXPECT_EQ(get("primaryweight"), 0.5f);
    EXPECT_EQ(get("randomweight"), 0.25f);
    EXPECT_EQ(get("adhesionweight"), 0.25f);

    // A seeded root without a surface stays at its seed: tip length 0 gives no ratio.
    call("resetIvy");
    Point3 seed(1, 2, 3);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    set("branchingprobability", -1.0f);
    call("grow");
    EXPECT_TRUE(call("isIvyCreated").b);
    EXPECT_EQ(call("getRootsCount").i, 1);
    EXPECT_EQ(model().roots[0].nodes[1].position, seed);
}

} // namespace
