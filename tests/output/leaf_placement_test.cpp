// The leaf walk both builders share (weight, test, passes, progress, cancel) and the current
// builder's leaf transform.
#include <algorithm>
#include <cmath>
#include <set>
#include "host/crt_rand.h"
#include "host/decomp.h"
#include "output/leaf_placement.h"
#include "output_fixture.h"
#include "host/quat.h"

using namespace outtest;

namespace {

// A root along x at height z, every node with the same adhesion vector.
IvyRoot rootAt(float x0, int n, const Point3& adhesion = Point3(0, 0, 0), float z = 0.0f) {
    std::vector<Point3> p;
    for (int i = 0; i < n; ++i) p.emplace_back(x0 + static_cast<float>(i), 0.0f, z);
    IvyRoot r = makeRoot(p);
    // The default zero vector stands for a node with no surface nearby, which takes the adhesion
    // part out of the leaf weight.
    for (GrowthNode& g : r.nodes) g.adhesion = adhesion;
    return r;
}

// Fixture for tests that run whole builds. They change host-wide state (listener, message box
// responder, cancel request), which has to be undone after each test.
class LeafWalk : public OutputTest {
protected:
    void TearDown() override {
        // The listener and the responder capture test locals by reference, and a cancel request
        // can outlast a build, so any of them left behind would reach into the next test.
        GetCOREInterface()->SetProgressListener(nullptr);
        SetMessageBoxResponder(nullptr);
        GetCOREInterface()->SetCancel(FALSE);
        OutputTest::TearDown();
    }
    // Weights are not negative, so the product of draw and weight exceeds -1 even when it is 0. A
    // weight that is not a number still fails.
    void everyNodePasses() { m->leafProbability = -1.0f; }
    // Instance mode makes one world-placed node per leaf, which makes leaves easy to count and find.
    void drawInstances() {
        call("setLeavesInstanceMode", {FPValue::Bool(true)});
        call("drawLeaves", {FPValue::Int(1), FPValue::Int(1)});
    }
};

// The weight adds a part for the place along the root and a part for a surface on the gravity
// side. Adhesion is normalised first, so lengths 0.3 and 2 both count as 1, and a surface above
// adds 0 rather than a negative amount. Halfway along a floor both parts show: 0.25 + 0.5^0.7 is
// about 0.866.
TEST(LeafWeight, EdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        IvyRoot root;
        size_t k;
        leaves::GravityAxis up;
        float weight; // NaN: not a number
    } cases[] = {
        {"root of one node", rootAt(0, 1), 0, leaves::GravityAxis::Z, nan},
        {"first node, no adhesion", rootAt(0, 5), 0, leaves::GravityAxis::Z, 0.0f},
        {"tip", rootAt(0, 5), 4, leaves::GravityAxis::Z, 1.0f},
        {"floor below, current builder", rootAt(0, 5, Point3(0, 0, -0.3f)), 0, leaves::GravityAxis::Z, 1.0f},
        {"floor below, older builder", rootAt(0, 5, Point3(0, 0, -0.3f)), 0, leaves::GravityAxis::Y, 0.0f},
        {"wall along -y, older builder", rootAt(0, 5, Point3(0, -2, 0)), 0, leaves::GravityAxis::Y, 1.0f},
        {"surface above", rootAt(0, 5, Point3(0, 0, 1)), 0, leaves::GravityAxis::Z, 0.0f},
        {"halfway on the floor", rootAt(0, 3, Point3(0, 0, -1)), 1, leaves::GravityAxis::Z,
         0.25f + std::pow(0.5f, 0.7f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float w = leaves::leafWeight(c.root, c.k, c.up);
        if (std::isnan(c.weight)) {
            EXPECT_TRUE(std::isnan(w));
            // A comparison with NaN is false, so the test fails even at probability -1. This is
            // what keeps leaves off a root of one node.
            for (float p : {-1.0f, 0.0f, 0.5f}) EXPECT_FALSE(leaves::passesLeafTest(1.0f, w, p));
        } else {
            EXPECT_NEAR(w, c.weight, 1e-6f);
        }
    }
    // The largest weight stays below 1.03, so such a probability admits no leaf.
    IvyRoot floor = rootAt(0, 1000, Point3(0, 0, -1));
    // A thousand nodes sample the weight finely enough to come close to its peak, which lies
    // between the two parts' end values of 1 and the 1.03 limit.
    float largest = 0.0f;
    for (size_t k = 0; k < floor.nodes.size(); ++k) largest = std::max(largest, leaves::leafWeight(floor, k, leaves::GravityAxis::Z));
    EXPECT_GT(largest, 1.02f);
    // The first argument is the random draw; 1 is its best case, so no draw can get past 1.03.
    EXPECT_FALSE(leaves::passesLeafTest(1.0f, largest, 1.03f));
    EXPECT_FALSE(leaves::passesLeafTest(0.5f, 1.0f, 0.5f)); // strictly greater
}

TEST_F(LeafWalk, ProbabilityAndPassesDecideTheLeafCount) {
    struct Case {
        const char* name;
        float probability;
        int multiplier;
        int leaves;
    } cases[] = {
        {"negative probability: every node of a root with length, every pass", -0.5f, 3, 3 * (4 + 2)},
        {"probability 1.03: none", 1.03f, 50, 0},
        {"no passes", -0.5f, 0, 0},
        {"negative passes", -0.5f, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCOREInterface()->ResetScene();
        // ResetScene empties the scene, and deleteLeaves then clears the model's own list and
        // count, so each case starts from zero.
        call("deleteLeaves");
        // The one-node root never gets a leaf: its weight is not a number.
        m->roots = {rootAt(0, 4, Point3(0, 0, -1)), rootAt(10, 1), rootAt(20, 2)};
        // At -0.5 even the first node of the root without adhesion passes, since its product is 0.
        // That gives 3 * (4 + 2) = 18 leaves.
        m->leafProbability = c.probability;
        m->leafMultiplier = c.multiplier;
        drawInstances();
        EXPECT_EQ(call("getLeavesCount").i, c.leaves);
        EXPECT_EQ(static_cast<int>(m->leafInstanceNodes.size()), c.leaves);
    }
}

TEST_F(LeafWalk, ProgressCountsRootsAndNeverShowsAHundred) {
    std::vector<ProgressEvent> events;
    GetCOREInterface()->SetProgressListener([&](const ProgressEvent& e) { events.push_back(e); });
    m->roots = {rootAt(0, 3), rootAt(10, 3), rootAt(20, 3)};
    drawInstances();
    std::vector<int> updates;
    for (const ProgressEvent& e : events)
        if (e.kind == ProgressEvent::Update) updates.push_back(e.percent);
    // Checked before front() and back(), which are undefined on an empty vector.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, ProgressEvent::Start);
    EXPECT_EQ(events.front().title, "Creating Leaves...");
    EXPECT_EQ(events.back().kind, ProgressEvent::End);
    // Each update comes as a root starts and counts the roots already finished: 0, 1 and 2 of 3.
    // Fractions are cut off, so 2 of 3 is 66, and 100 is not reported.
    EXPECT_EQ(updates, (std::vector<int>{0, 33, 66}));
    EXPECT_EQ(leaves::progressPercent(7, 10), 70);
    EXPECT_EQ(leaves::progressPercent(2, 3), 66);
}

// Cancelling is asked for while root r starts; the answer decides what happens next.
TEST_F(LeafWalk, CancelQuestion) {
    struct Case {
        const char* name;
        // The answer has three outcomes: yes stops the walk and leaves the host's request set, no
        // clears the request and goes on, and anything else goes on with the request still set, so
        // roots 1, 2 and 3 each ask again.
        int answer;
        int cancelAt;
        int rootsWithLeaves; // roots 0 .. n-1 carry leaves
        int questions;
        bool requestLeft;
    } cases[] = {
        {"yes at the first root", IDYES, 0, 0, 1, true},
        {"yes at root 2", IDYES, 2, 2, 1, true},
        {"no goes on", IDNO, 1, 4, 1, false},
        {"another answer asks again at every later root", IDCANCEL, 1, 4, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCOREInterface()->ResetScene();
        // A case answered with yes or cancel leaves the request set, and the next build would then
        // ask at its first root.
        GetCOREInterface()->SetCancel(FALSE);
        call("deleteLeaves");
        m->roots = {rootAt(0, 3), rootAt(10, 3), rootAt(20, 3), rootAt(30, 3)};
        everyNodePasses();
        m->leafMultiplier = 2;
        int update = 0;
        GetCOREInterface()->SetProgressListener([&](const ProgressEvent& e) {
            // With one update per root, the counter equals the index of the root that is starting.
            // The request is noticed before that root gets leaves: cancelling at 0 leaves none.
            if (e.kind == ProgressEvent::Update && update++ == c.cancelAt) GetCOREInterface()->SetCancel(TRUE);
        });
        std::vector<MessageBoxCall> asked;
        SetMessageBoxResponder([&](const MessageBoxCall& box) {
            asked.push_back(box);
            return c.answer;
        });
        drawInstances();

        // Fatal on a mismatch, because the lines below read asked[0].
        ASSERT_EQ(static_cast<int>(asked.size()), c.questions);
        EXPECT_EQ(asked[0].text, "Really Cancel?");
        EXPECT_EQ(asked[0].caption, "Question");
        EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(GetCOREInterface()->GetCancel() != FALSE, c.requestLeft);
        // Every node of a kept root has a length, so each gets one leaf per pass.
        EXPECT_EQ(m->leavesCount, c.rootsWithLeaves * 3 * 2);
        // Root r spans x = 10r to 10r + 2, so leaves of the first n roots stay below 10n. With two
        // roots kept, the largest x is 12.
        for (INode* leaf : m->leafInstanceNodes) EXPECT_LT(leaf->GetNodeTM(0).GetTrans().x, 10.0f * c.rootsWithLeaves);
        EXPECT_FALSE(GetCOREInterface()->ProgressActive());
        EXPECT_FALSE(m->working);
    }
}

TEST(RangePick, CandidatesAreTenMagnitudesWithBothSigns) {
    const auto c = leaves::rangeCandidates(50.0f, 80.0f);
    for (int i = 0; i < 10; ++i) {
        // Ten magnitudes from 50 to 80 leave nine steps of 30 / 9 = 10 / 3. At i = 3 the magnitude
        // is 60, stored as -60 at index 6 and 60 at index 7.
        const float magnitude = 50.0f + 10.0f / 3.0f * static_cast<float>(i);
        EXPECT_NEAR(c[static_cast<size_t>(2 * i)], -magnitude, 1e-4f);
        EXPECT_NEAR(c[static_cast<size_t>(2 * i + 1)], magnitude, 1e-4f);
    }
    // Every candidate is reachable, and nothing else comes out.
    std::mt19937 engine(12345);
    std::set<float> seen;
    // With 20 candidates, 2000 picks make a missed one practically impossible, and the seeded
    // engine makes the run repeatable.
    for (int i = 0; i < 2000; ++i) seen.insert(leaves::rangePick(50.0f, 80.0f, engine));
    EXPECT_EQ(seen, std::set<float>(c.begin(), c.end()));
    // Without an engine the picks are not under the test's control, so only membership is checked.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::count(c.begin(), c.end(), leaves::rangePick(50.0f, 80.0f)) > 0);
}

// The per-pick engine gives the standard engine's values: its first draws from the part of the
// state it sets up, later ones (past 227) from the standard engine it hands over to.
TEST(FreshMt19937, DrawsWhatTheStandardEngineDraws) {
    std::mt19937 seeds(7);
    for (int s = 0; s < 2000; ++s) {
        const std::uint32_t seed = s == 0 ? 0u : s == 1 ? 0xffffffffu : static_cast<std::uint32_t>(seeds());
        leaves::FreshMt19937 fresh(seed);
        std::mt19937 standard(seed);
        const int draws = s % 200 == 0 ? 1300 : 4;
        for (int k = 0; k < draws; ++k) ASSERT_EQ(fresh(), standard()) << "seed " << seed << ", draw " << k;
        leaves::FreshMt19937 a(seed);
        std::mt19937 b(seed);
        std::uniform_int_distribution<int> index(0, 19);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(index(a), index(b)) << "seed " << seed;
    }
}

TEST(DrawIndex, StaysInRangeAndEndsForWideRanges) {
    crt_set_rand_state(99);
    // One rand call yields 0 to 32767. The list covers ranges within that, the exact fit at 32768,
    // and wider ones that need more than one call.
    for (long long K : {2LL, 3LL, 32767LL, 32768LL, 40000LL, 1LL << 31, 1LL << 32}) {
        SCOPED_TRACE(K);
        long long largest = 0;
        for (int i = 0; i < 400; ++i) {
            const long long v = leaves::drawIndex(K);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, K);
            largest = std::max(largest, v);
        }
        // For K = 40000 about 18 percent of the indices lie at 32768 or above, so 400 draws should
        // hit that part.
        if (K >= 40000) {
            EXPECT_GE(largest, 32768); // the part past one draw is reached
        }
    }
}

// The leaf transform on its own, with a stand-in for the random pick.
class LeafTransform : public OutputTest {
protected:
    // Alignment, age scaling, random scaling and turns are all neutral here, so the transform is
    // just the unit scale at the node's position, and each test switches on only what it checks.
    // The two directions are perpendicular, which gives the three turns distinct axes.
    void SetUp() override {
        OutputTest::SetUp();
        m->leafAlignToSurface = false;
        m->leafAlignToGrowDir = false;
        m->leafScaleByAge = false;
        m->leafScaleRandomFrom = m->leafScaleRandomTo = 1.0f;
        m->leafRotationZFrom = m->leafRotationZTo = 0.0f;
        node.position = Point3(3, 4, 5);
        node.primaryDirection = Point3(0, 0, 1);
        node.adhesion = Point3(1, 0, 0);
    }
    Matrix3 transform(const leaves::RangePicker& pick) {
        // The frame is taken from the model on each call, so a test has to set m->seedNode before
        // calling this.
        const leaves::SeedFrame frame = leaves::seedFrame(*m);
        return leaves::leafTransform(*m, frame, Matrix3(TRUE), node, 0.5f, node.position, pick);
    }
    // The expected edge scale of a leaf when the seed has no scale of its own.
    float U() const { return m->sizeFactor * m->ivySize * m->boundingSphereRadius * m->leafSize; }
    GrowthNode node;
};

TEST_F(LeafTransform, UnitScaleGivesTheSeedScaleTimesTheUnit) {
    INode* seed = GetCOREInterface()->CreateObjectNode(CreateNewTriObject());
    // Scale, rotation and translation are all set, but only the scale may reach the leaf: the
    // expected matrix is diagonal and sits at the node's own position.
    seed->SetNodeTM(0, ScaleMatrix(Point3(2, 3, 4)) * RotateZMatrix(0.7f) * TransMatrix(Point3(1, 1, 1)));
    m->seedNode = seed;
    AffineParts parts;
    decomp_affine(seed->GetNodeTM(0), &parts);
    const Matrix3 M = transform([](float, float) { return 0.0f; });
    const Matrix3 expected(Point3(parts.k.x * U(), 0, 0), Point3(0, parts.k.y * U(), 0), Point3(0, 0, parts.k.z * U()),
                           node.position);
    EXPECT_TRUE(M.Equals(expected, 1e-5f));
    // Makes sure that the decomposition really returned the seed's y scale, so the comparison
    // above did not rest on a trivial value.
    EXPECT_NEAR(parts.k.y, 3.0f, 1e-5f);
}

TEST_F(LeafTransform, WhichRangesArePicked) {
    // X and Y are picked only when at least one end is above 0; Z is picked even for (0, 0).
    struct Case {
        const char* name;
        float x0, x1, y0, y1, z0, z1;
        std::vector<std::pair<float, float>> picks;
    } cases[] = {
        {"defaults: Z only", 0, 0, 0, 0, 50, 80, {{50, 80}}},
        {"Z of (0, 0) still picks", 0, 0, 0, 0, 0, 0, {{0, 0}}},
        {"negative X and Y ranges are off", -30, -10, -30, -10, 0, 0, {{0, 0}}},
        {"one positive end switches a range on", -30, 10, 0, 5, 1, 2, {{-30, 10}, {0, 5}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m->leafRotationXFrom = c.x0, m->leafRotationXTo = c.x1;
        m->leafRotationYFrom = c.y0, m->leafRotationYTo = c.y1;
        m->leafRotationZFrom = c.z0, m->leafRotationZTo = c.z1;
        std::vector<std::pair<float, float>> picks;
        // The picker records its arguments in call order and returns 0, so the comparison covers
        // the number, the order (X, Y, Z) and the ends of the picks.
        transform([&](float from, float to) {
            picks.emplace_back(from, to);
            return 0.0f;
        });
        EXPECT_EQ(picks, c.picks);
    }
}

TEST_F(LeafTransform, XTurnsByMagnitudesOnlyYAndZKeepTheSign) {
    // primaryDirection x adhesion = (0, 0, 1) x (1, 0, 0) = +y.
    const float deg = 0.017453292f;
    struct Case {
        const char* name;
        int axis; // 0 X, 1 Y, 2 Z
        float pick;
        Point3 rotationAxis;
        float angleDeg;
    } cases[] = {
        {"X, negative pick", 0, -15, Point3(0, 1, 0), 15},
        {"X, positive pick", 0, 15, Point3(0, 1, 0), 15},
        {"Y, negative pick", 1, -15, Point3(0, 0, 1), -15},
        {"Z, negative pick", 2, -15, Point3(1, 0, 0), -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value 10 marks the axis under test. The picker recognises it and returns the case's
        // angle, whatever the range would have allowed.
        m->leafRotationXFrom = m->leafRotationXTo = c.axis == 0 ? 10.0f : 0.0f;
        m->leafRotationYFrom = m->leafRotationYTo = c.axis == 1 ? 10.0f : 0.0f;
        m->leafRotationZFrom = m->leafRotationZTo = c.axis == 2 ? 10.0f : 0.0f;
        const Matrix3 M = transform([&](float from, float) { return from == 10.0f ? c.pick : 0.0f; });
        // Scale, then turn, then place: RotateMatrix turns the translation as well, so a position
        // set earlier would swing about the origin.
        Matrix3 expected = ScaleMatrix(Point3(U(), U(), U()));
        RotateMatrix(expected, Quat(AngAxis(c.rotationAxis, c.angleDeg * deg)));
        expected.SetTrans(node.position);
        EXPECT_TRUE(M.Equals(expected, 1e-5f));
    }
}

TEST_F(LeafTransform, AlignmentsTurnTheLeafToTheSurfaceAndAgainstGrowth) {
    // The length of 2 shows that the adhesion is normalised: the leaf still has edge scale U
    // afterwards.
    node.smoothedAdhesion = Point3(2, 0, 0);
    m->leafAlignToSurface = true;
    Matrix3 M = transform([](float, float) { return 0.0f; });
    // The leaf's normal (its z axis) points at the surface.
    expectNear(Normalize(M.GetRow(2)), Point3(1, 0, 0), 1e-5f);
    EXPECT_NEAR(Length(M.GetRow(0)), U(), 1e-5f);

    // The turn is about t x y by acos(y . t), y unnormalised (its length is the leaf's scale); with
    // the host's left-handed quaternions it turns y towards the reversed growth direction t, in the
    // plane of the two, keeping its length; the leaf keeps its place.
    m->leafAlignToSurface = false;
    m->leafAlignToGrowDir = true;
    node.primaryDirection = Normalize(Point3(1, 1, 0));
    M = transform([](float, float) { return 0.0f; });
    const Point3 y = M.GetRow(1);
    const Point3 t = -node.primaryDirection;
    const float before = std::acos(Point3(0, 1, 0) % t); // 135 degrees
    // Because y has length U, the turn is not the full 135 degrees unless U is 1. For a very small
    // U it approaches 90 degrees and leaves about 45 between y and t.
    const float turn = std::acos(Point3(0, U(), 0) % t);
    EXPECT_NEAR(y.z, 0.0f, 1e-6f);
    EXPECT_NEAR(Length(y), U(), 1e-5f);
    // Rounding can push the product just above 1, where acos would give NaN.
    EXPECT_NEAR(std::acos(std::min(1.0f, Normalize(y) % t)), std::fabs(before - turn), 1e-4f);
    EXPECT_LT(Normalize(y).x, 0.0f); // towards t, not away from it
    EXPECT_NEAR(Length(M.GetRow(2)), U(), 1e-5f);
    // y and t both lie in the xy plane, so the turn is about z and leaves this row's direction
    // alone.
    expectNear(Normalize(M.GetRow(2)), Point3(0, 0, 1), 1e-6f);
    expectNear(M.GetTrans(), node.position, 0.0f);
}

TEST_F(LeafTransform, ZeroVectorsGiveFiniteTransforms) {
    m->leafAlignToSurface = m->leafAlignToGrowDir = true;
    m->leafScaleByAge = true;
    // Positive ranges switch on the X and Y turns too, so each turn and both alignments have to
    // cope with an axis of length zero.
    m->leafRotationXFrom = m->leafRotationYFrom = m->leafRotationZFrom = 10.0f;
    m->leafRotationXTo = m->leafRotationYTo = m->leafRotationZTo = 40.0f;
    node.adhesion = node.smoothedAdhesion = node.primaryDirection = Point3(0, 0, 0);
    const Matrix3 M = transform(leaves::RangePicker());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(finite(M.GetRow(i))) << i;
}

// Through the builder: the default ranges turn each leaf about its adhesion direction by one of
// the twenty candidates, and a unit random scale without age leaves U on the diagonal.
TEST_F(LeafWalk, DefaultRotationsAreTheTwentyCandidates) {
    m->leafAlignToSurface = m->leafAlignToGrowDir = false;
    m->leafScaleByAge = false;
    m->leafScaleRandomFrom = m->leafScaleRandomTo = 1.0f;
    // Adhesion along z turns the leaf about the z axis, so its x row stays in the xy plane and
    // atan2 reads the angle back directly.
    m->roots = {rootAt(0, 30, Point3(0, 0, 1))};
    everyNodePasses();
    drawInstances();
    // Thirty nodes at the model's default of ten passes.
    ASSERT_EQ(m->leavesCount, 300);
    const auto candidates = leaves::rangeCandidates(50.0f, 80.0f);
    const float U = m->sizeFactor * m->ivySize * m->boundingSphereRadius * m->leafSize;
    std::set<int> signs;
    for (INode* leaf : m->leafInstanceNodes) {
        const Matrix3 tm = leaf->GetNodeTM(0);
        const Point3 x = tm.GetRow(0);
        EXPECT_NEAR(Length(x), U, 1e-5f);
        EXPECT_NEAR(x.z, 0.0f, 1e-6f);
        const float angle = std::atan2(x.y, x.x) / 0.017453292f;
        const float nearest = *std::min_element(candidates.begin(), candidates.end(), [&](float a, float b) {
            return std::fabs(a - angle) < std::fabs(b - angle);
        });
        // Candidates are at least 10 / 3 degrees apart, so this tolerance cannot confuse two of
        // them.
        EXPECT_NEAR(angle, nearest, 1e-3f);
        signs.insert(angle > 0 ? 1 : -1);
    }
    EXPECT_EQ(signs.size(), 2u);
}

// Each leaf the current builder makes draws rand twice (test and size); a node that fails draws once.
TEST_F(LeafWalk, CurrentBuilderDrawsTwicePerLeaf) {
    m->roots = {rootAt(0, 5), rootAt(10, 1)}; // five leaves per pass, one failing visit
    everyNodePasses();
    m->leafMultiplier = 3;
    const std::uint32_t start = 4242;
    crt_set_rand_state(start);
    drawInstances();
    ASSERT_EQ(m->leavesCount, 15);
    const std::uint32_t after = crt_rand_state();
    crt_set_rand_state(start);
    // 15 leaves at two draws each plus one failed visit in each of three passes make 33 calls.
    // Equal states afterwards also show that the rotation picks take nothing from this sequence.
    for (int i = 0; i < 15 * 2 + 3; ++i) crt_rand();
    EXPECT_EQ(after, crt_rand_state());
}

} // namespace
