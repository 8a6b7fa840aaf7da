/*
 * Turns a grown root node into a leaf: which nodes get one, how large it is and how it is turned.
 * A build takes seedFrame once, then walk weighs the nodes root by root, tests them against a
 * random draw and hands the ones that pass to its callback. The object leaves' callback goes on to
 * leafPosition and leafTransform. Size, leaf test and drawIndex share the C runtime's rand
 * sequence, so an added or dropped draw shifts all later ones, while rangePick uses an engine of
 * its own.
 */
#include "output/leaf_placement.h"
#include <algorithm>
#include <cmath>
#include "host/crt_rand.h"
#include "host/interface.h"
#include "model/ivy_model.h"
#include "host/quat.h"
#include "host/random_device.h"
#include "host/win_ui.h"

namespace leaves {

SeedFrame seedFrame(const IvyModel& m) {
    SeedFrame f;
    if (m.seedNode) {
        f.tm = m.seedNode->GetNodeTM(0);
        f.inverse = Inverse(f.tm);
        AffineParts parts;
        decomp_affine(f.tm, &parts);
        f.scale = parts.k;
    }
    f.unit = m.sizeFactor * m.ivySize * m.boundingSphereRadius * m.leafSize;
    return f;
}

float halfUnit(float unit) { return static_cast<float>(static_cast<double>(unit) * 0.5); }

float leafWeight(const IvyRoot& root, size_t k, GravityAxis up) {
    const GrowthNode& node = root.nodes[k];
    const float a = node.length / root.nodes.back().length;
    const Point3 n = Normalize(node.adhesion);
    const float g = std::max(0.0f, -(up == GravityAxis::Y ? n.y : n.z));
    return ::powf(1.0f - a, 2.0f) * g + ::powf(a, 0.7f);
}

// The division is done in floating point because an integer 100 / R would be 0 for more than 100
// roots; root 150 of 200 gives 75.
int progressPercent(int r, int R) { return static_cast<int>(100.0 / R * r); }

bool cancelConfirmed(Interface* ip) {
    if (!ip->GetCancel()) return false;
    const int answer = MessageBoxW(ip->GetMAXHWnd(), _M("Really Cancel?"), _M("Question"), MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) return true;
    if (answer == IDNO) ip->SetCancel(FALSE);
    return false;
}

bool walk(IvyModel& m, GravityAxis up, const std::function<void(const IvyRoot&, const GrowthNode&, float)>& onLeaf) {
    Interface* ip = GetCOREInterface();
    const int R = static_cast<int>(m.roots.size());
    for (int r = 0; r < R; ++r) {
        ip->ProgressUpdate(progressPercent(r, R), TRUE, nullptr);
        if (cancelConfirmed(ip)) return false;
        // By index: a leaf's output may run host code, and nothing here may hold on to a node
        // reference across it.
        for (int pass = 0; pass < m.leafMultiplier; ++pass) {
            // The count is fixed for the whole pass, so onLeaf must not shrink this root's nodes.
            const size_t n = m.roots[static_cast<size_t>(r)].nodes.size();
            for (size_t k = 0; k < n; ++k) {
                const IvyRoot& root = m.roots[static_cast<size_t>(r)];
                const float w = leafWeight(root, k, up);
                const float u = crt_unit();
                // A weight that is not a number fails this comparison, so a root of one node gets
                // no leaf.
                if (passesLeafTest(u, w, m.leafProbability)) onLeaf(root, root.nodes[k], w);
            }
        }
    }
    return true;
}

// The base runs from 0.5 at w = 0 or 1 to 1.5 at w = 0.5, so it stays positive and powf is defined
// for any mult.
float ageFactor(float w, float mult) {
    const float twoPi = 3.1415927f * 2.0f;
    return ::powf(1.5f - (0.5f * ::cosf(twoPi * w) + 0.5f), mult);
}

// From 0 to 90 the step is 10 and the list runs -0, 0, -10, 10 and so on to -90, 90.
std::array<float, 20> rangeCandidates(float from, float to) {
    std::array<float, 20> c{};
    const float step = (to - from) / 9.0f;
    float v = from;
    for (size_t i = 0; i < 10; ++i) {
        c[2 * i] = -v;
        c[2 * i + 1] = v;
        v = v + step;
    }
    return c;
}

float rangePick(float from, float to) {
    // A fresh engine for every pick, seeded from the platform's random device.
    FreshMt19937 engine(host_random_device());
    return rangePick(from, to, engine);
}

FreshMt19937::FreshMt19937(result_type seed) : seed_(seed) { mt_[0] = seed; }

FreshMt19937::result_type FreshMt19937::operator()() {
    // The limit is 624 - 397 = 227 draws: draw 226 reads word 623, the last one seeded.
    if (drawn_ >= kWords - kShift) {
        // Later words read words the standard engine has already turned over: it takes over.
        if (!rest_) {
            rest_ = std::make_unique<std::mt19937>(seed_);
            // Skips the values already handed out, so the sequence continues without a repeat or a
            // gap.
            rest_->discard(static_cast<unsigned long long>(drawn_));
        }
        ++drawn_;
        return static_cast<result_type>((*rest_)());
    }
    const int k = drawn_++;
    // Each word derives from the one before, so they are filled in order: the first draw sets up
    // words 1 to 397, each later one adds a single word.
    for (; ready_ <= k + kShift; ++ready_)
        mt_[ready_] = 1812433253u * (mt_[ready_ - 1] ^ (mt_[ready_ - 1] >> 30)) + static_cast<result_type>(ready_);
    // Word k turned over as the standard engine does, from words k, k + 1 and k + 397 as seeded.
    const result_type y = (mt_[k] & 0x80000000u) | (mt_[k + 1] & 0x7fffffffu);
    result_type z = mt_[k + kShift] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680u;
    z ^= (z << 15) & 0xefc60000u;
    z ^= z >> 18;
    return z;
}

// Copies end up in one mesh whose node takes the seed's transform, so their positions must be
// relative to the seed.
Point3 leafPosition(const IvyModel& m, const SeedFrame& frame, const GrowthNode& node) {
    return m.leavesInstanceMode ? node.position : node.position * frame.inverse;
}

Matrix3 leafTransform(const IvyModel& m, const SeedFrame& frame, const Matrix3& T0, const GrowthNode& node, float w,
                      const Point3& p, const RangePicker& pick) {
    const float degToRad = 0.017453292f;
    auto pickRange = [&pick](float from, float to) { return pick ? pick(from, to) : rangePick(from, to); };

    Matrix3 M = T0;
    M.SetTranslate(p);

    // Size: the scale factors of the seed frame keep leaves in proportion with the seed's space.
    const float u = crt_unit();
    const float A = ageFactor(w, m.leafScaleByAgeMult);
    const float D = frame.unit * (m.leafScaleByAge ? A : 1.0f) *
                    (m.leafScaleRandomFrom + (m.leafScaleRandomTo - m.leafScaleRandomFrom) * u);
    Matrix3 scale;
    scale.IdentityMatrix();
    scale.Scale(Point3(frame.scale.x * D, frame.scale.y * D, frame.scale.z * D), FALSE);
    // Multiplying on the right scales the translation too, which is one reason p is set again at
    // the end.
    M = M * scale;

    if (m.leafAlignToSurface) {
        Matrix3 F(TRUE);
        const Point3 r2 = Normalize(node.smoothedAdhesion);
        const Point3 r0 = Point3(0.0f, 1.0f, 0.0f) ^ r2;
        const Point3 r1 = r2 ^ r0;
        F.SetRow(0, r0);
        F.SetRow(1, r1);
        F.SetRow(2, r2);
        F.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
        const Quat Q(F * M);
        Matrix3 R;
        Q.MakeMatrix(R);
        M = M * R;
    }

    if (m.leafAlignToGrowDir) {
        const Point3 keep = M.GetTrans();
        const Point3 t = Normalize(-node.primaryDirection);
        const Point3 y = M.GetRow(1);
        const float e = std::min(1.0f, std::max(-1.0f, y % t));
        const float theta = ::acosf(e);
        const Point3 axis = Normalize(t ^ y);
        if (theta > 0.0f) RotateMatrix(M, Quat(AngAxis(axis, theta)));
        M.SetTranslate(keep);
    }

    // The X turn drops the candidate's sign, so it goes one way only, while Y and Z turn either
    // way. Z has no condition and makes its pick even for a range of zero.
    if (m.leafRotationXFrom > 0.0f || m.leafRotationXTo > 0.0f) {
        const float angle = std::fabs(pickRange(m.leafRotationXFrom, m.leafRotationXTo)) * degToRad;
        RotateMatrix(M, Quat(AngAxis(Normalize(node.primaryDirection ^ node.adhesion), angle)));
    }
    if (m.leafRotationYFrom > 0.0f || m.leafRotationYTo > 0.0f) {
        const float angle = pickRange(m.leafRotationYFrom, m.leafRotationYTo) * degToRad;
        RotateMatrix(M, Quat(AngAxis(Normalize(node.primaryDirection), angle)));
    }
    {
        const float angle = pickRange(m.leafRotationZFrom, m.leafRotationZTo) * degToRad;
        RotateMatrix(M, Quat(AngAxis(Normalize(node.adhesion), angle)));
    }

    M.SetTranslate(p);
    return M;
}

long long drawIndex(long long K) {
    if (K <= 0) return 0;
    if (K <= CRT_RAND_MAX) {
        const int k = static_cast<int>(K);
        // For K = 100 the limit is 32700, so every remainder comes from exactly 327 draws; a plain
        // remainder would favour the low values.
        const int limit = CRT_RAND_MAX - (CRT_RAND_MAX % k);
        int r = crt_rand();
        while (r >= limit) r = crt_rand();
        return r % k;
    }
    // Wider ranges: 15 bits per draw, as many draws as the range needs.
    int draws = 1;
    // K = 40000 needs two draws, a range of 32768 * 32768.
    long long range = 32768;
    while (range < K) {
        range *= 32768;
        ++draws;
    }
    const long long limit = range - (range % K);
    long long r = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        r = 0;
        for (int d = 0; d < draws; ++d) r = r * 32768 + crt_rand();
        if (r < limit) break;
    }
    // Should all 64 tries be rejected, the last value is used; the remainder still keeps it within
    // 0 to K - 1.
    return r % K;
}

} // namespace leaves
