#pragma once
// What both leaf builders share: the seed frame, the leaf size unit, the walk over the roots with
// its progress bar and cancel question, the leaf weight and test; and the leaf transform of the
// object leaves with their random range rotations.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include "host/decomp.h"
#include "host/matrix3.h"
#include "model/growth_node.h"

class IvyModel;
class Interface;

namespace leaves {

// The seed node's transform at time 0 and what follows from it for one build. Without a seed
// node the leaves stay in world space.
struct SeedFrame {
    Matrix3 tm{TRUE};
    Matrix3 inverse{TRUE};
    Point3 scale{1.0f, 1.0f, 1.0f}; // the scale factors of tm
    float unit = 0.0f;              // leaf size unit
};
SeedFrame seedFrame(const IvyModel& m);
// Half the leaf size unit, as the quad build sizes its quads.
float halfUnit(float unit);

// The axis along which the leaf weight looks for the surface below a node: Z for the object
// leaves, Y for the quads.
enum class GravityAxis { Y = 1, Z = 2 };

// Weight of node k of a root: rises toward the tip, and near the start where the surface lies
// below the node along the up axis. Not a number for a root of one node (its length is 0/0).
float leafWeight(const IvyRoot& root, size_t k, GravityAxis up);
inline bool passesLeafTest(float u, float w, float leafProbability) { return u * w > leafProbability; }

// Progress through the walk at root r of R, in percent (never 100).
int progressPercent(int r, int R);

// Asks whether to stop when the user has asked to cancel. Yes stops; No withdraws the request;
// any other answer goes on and the question comes again at the next root.
bool cancelConfirmed(Interface* ip);

// Walks every root in order with its progress and cancel handling and makes leafMultiplier passes
// over its nodes; onLeaf(root, node, weight) is called for each node that passes the leaf test.
// Returns false when the user stopped the walk.
bool walk(IvyModel& m, GravityAxis up, const std::function<void(const IvyRoot&, const GrowthNode&, float)>& onLeaf);

// The object leaves' age factor of a leaf of weight w.
float ageFactor(float w, float mult);

// The 20 candidates of a range pick: the magnitudes From .. To in ten even steps, each with
// either sign.
std::array<float, 20> rangeCandidates(float from, float to);
template <class Engine>
float rangePick(float from, float to, Engine& engine) {
    std::uniform_int_distribution<int> index(0, 19);
    return rangeCandidates(from, to)[static_cast<size_t>(index(engine))];
}
// The production pick: a fresh engine seeded from the random device for every pick.
float rangePick(float from, float to);

// MT19937 for the first few draws after seeding: the same values as std::mt19937, but it sets up
// only the part of the state those draws read (a pick draws once or twice; the standard engine
// sets up and turns over all 624 words first, most of a leaf's cost).
class FreshMt19937 {
public:
    using result_type = std::uint32_t;
    explicit FreshMt19937(result_type seed);
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }
    result_type operator()();

private:
    static constexpr int kWords = 624, kShift = 397;
    result_type seed_;
    result_type mt_[kWords];
    int ready_ = 1; // words of the seeded state set up
    int drawn_ = 0;
    std::unique_ptr<std::mt19937> rest_; // past the first kWords - kShift draws
};
using RangePicker = std::function<float(float from, float to)>;

// The transform of one object leaf, from the source transform T0 with the leaf at p;
// draws the size from rand. pick defaults to rangePick.
Matrix3 leafTransform(const IvyModel& m, const SeedFrame& frame, const Matrix3& T0, const GrowthNode& node, float w,
                      const Point3& p, const RangePicker& pick = RangePicker());

// Where an object leaf goes: world space for instances, the seed's space for copies.
Point3 leafPosition(const IvyModel& m, const SeedFrame& frame, const GrowthNode& node);

// An integer 0 .. K-1 drawn by rejection from rand. Ranges past rand's 15 bits draw several
// values per try, and the tries are bounded so that no range can hang a build.
long long drawIndex(long long K);

} // namespace leaves
