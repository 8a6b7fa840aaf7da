#include "gltf_animation.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <nlohmann/json.hpp>
#include "point_grid.h"

using nlohmann::json;

namespace {

// Age bands: each is one mesh, grown in its own slice of the animation. Enough that the stems
// seem to creep; few enough that the file keeps a few hundred nodes.
constexpr int kBands = 32;
// A leaf unfolds over this share of the whole animation, after the stem has reached it.
constexpr float kUnfold = 0.1f;

enum class Kind { Other, Bark, Leaf, Spline };

Kind kindOf(const ExportScene& scene, const ExportMesh& m) {
    const std::string& name = scene.materials[m.material].name;
    if (name.rfind("ivyBark", 0) == 0) return Kind::Bark;
    if (name.rfind("ivyLeaf", 0) == 0) return Kind::Leaf;
    if (name.rfind("ivySpline", 0) == 0) return Kind::Spline;
    return Kind::Other;
}

// The ivy of one kind and material, baked into file space: vertices with an age and the point
// they shrink to, elements of 2 (lines) or 3 (triangles) vertices.
struct Pieces {
    unsigned material = 0;
    Kind kind = Kind::Other;
    std::string name;
    int corners = 3;
    std::vector<Point3> positions, normals, collapse; // collapse: leaves only
    // Stems and lines: vertices of one age joined by edges form a ring (of the tube; a single
    // vertex on a line), each ring follows the ring behind it.
    std::vector<std::size_t> ringOf, behind;
    std::vector<Point3> middle;
    std::vector<float> ringAge, ringTime; // age: along its root; time: when it grew
    std::vector<float> uvs, colors, ages;
    std::vector<std::uint32_t> indices;
    bool hasNormals = false, hasUvs = false, hasColors = false, hasAges = false;
};

Point3 transformNormal(const Matrix3& tm, const Point3& n) {
    const Point3 r0 = tm.GetRow(0), r1 = tm.GetRow(1), r2 = tm.GetRow(2);
    const Point3 m = CrossProd(r1, r2) * n.x + CrossProd(r2, r0) * n.y + CrossProd(r0, r1) * n.z;
    return LengthSquared(m) > 0.0f ? Normalize(m) : n;
}

void append(Pieces& into, const MeshPrimitive& p, const Matrix3& tm) {
    const std::uint32_t base = static_cast<std::uint32_t>(into.positions.size());
    const std::size_t n = p.vertexCount();
    into.hasNormals = !p.normals.empty(), into.hasUvs = !p.uvs.empty(), into.hasColors = !p.colors.empty();
    into.hasAges = !p.ages.empty();
    for (std::size_t i = 0; i < n; ++i) {
        into.positions.push_back(Point3(p.positions[i * 3], p.positions[i * 3 + 1], p.positions[i * 3 + 2]) * tm);
        if (into.hasNormals) into.normals.push_back(transformNormal(tm, Point3(p.normals[i * 3], p.normals[i * 3 + 1], p.normals[i * 3 + 2])));
        if (into.hasUvs) into.uvs.insert(into.uvs.end(), p.uvs.begin() + static_cast<long>(i * 2), p.uvs.begin() + static_cast<long>(i * 2 + 2));
        if (into.hasColors) into.colors.insert(into.colors.end(), p.colors.begin() + static_cast<long>(i * 3), p.colors.begin() + static_cast<long>(i * 3 + 3));
        into.ages.push_back(into.hasAges ? std::clamp(p.ages[i], 0.0f, 1.0f) : 0.0f);
    }
    for (std::uint32_t i : p.indices) into.indices.push_back(base + i);
}

// Stems and lines grow out of what grew before them: the rings of the tube (or the points of a
// line) joined into chains, each ring to the adjacent one of the next lower age.
void chainRings(Pieces& p, const std::function<float(const Point3&)>& timeAt) {
    const std::size_t n = p.positions.size();
    if (p.corners == 2) {
        // Lines run from their root's start segment after segment, and their ages are already
        // the times at which they grew: each point follows the one before it.
        p.ringOf.resize(n);
        std::iota(p.ringOf.begin(), p.ringOf.end(), 0);
        p.middle = p.positions;
        p.ringAge = p.ages;
        p.ringTime = p.ages;
        p.behind.assign(n, ~std::size_t(0));
        for (std::size_t e = 0; e + 1 < p.indices.size(); e += 2) p.behind[p.indices[e + 1]] = p.indices[e];
        return;
    }
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::size_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    const std::size_t corners = static_cast<std::size_t>(p.corners);
    for (std::size_t e = 0; e + corners <= p.indices.size(); e += corners)
        for (std::size_t k = 0; k < corners; ++k) {
            const std::size_t a = p.indices[e + k], b = p.indices[e + (k + 1) % corners];
            if (std::fabs(p.ages[a] - p.ages[b]) < 1e-6f) parent[root(a)] = root(b);
        }
    p.ringOf.assign(n, 0);
    std::vector<float> weight;
    std::unordered_map<std::size_t, std::size_t> ringIndex;
    for (std::size_t v = 0; v < n; ++v) {
        auto [it, fresh] = ringIndex.try_emplace(root(v), p.middle.size());
        if (fresh) p.middle.emplace_back(0.0f, 0.0f, 0.0f), p.ringAge.push_back(p.ages[v]), weight.push_back(0.0f);
        p.ringOf[v] = it->second;
        p.middle[it->second] += p.positions[v];
        weight[it->second] += 1.0f;
    }
    for (std::size_t r = 0; r < p.middle.size(); ++r) {
        p.middle[r] = p.middle[r] / weight[r];
        p.ringTime.push_back(timeAt(p.middle[r]));
    }
    const std::size_t none = ~std::size_t(0);
    p.behind.assign(p.middle.size(), none);
    for (std::size_t e = 0; e + corners <= p.indices.size(); e += corners)
        for (std::size_t k = 0; k < corners; ++k) {
            const std::size_t a = p.ringOf[p.indices[e + k]], b = p.ringOf[p.indices[e + (k + 1) % corners]];
            if (a == b) continue;
            const std::size_t older = p.ringAge[a] < p.ringAge[b] ? a : b, younger = older == a ? b : a;
            if (p.ringAge[older] < p.ringAge[younger] &&
                (p.behind[younger] == none || p.ringAge[p.behind[younger]] < p.ringAge[older]))
                p.behind[younger] = older;
        }
}

// Where a stem vertex starts from in the mesh of the band that starts at time `start`: the middle
// of the last ring of its chain grown before then (the tip the band grows out of), or of the
// chain's first ring when the whole chain is younger (a root's start).
Point3 startOf(const Pieces& p, std::size_t v, float start) {
    std::size_t r = p.ringOf[v];
    while (p.ringTime[r] >= start && p.behind[r] != ~std::size_t(0)) r = p.behind[r];
    return p.middle[r];
}

// Splits baked pieces into one mesh per age band (an element goes by its youngest vertex), with
// the morph target that shrinks each vertex to its collapse point.
void splitIntoBands(const Pieces& p, ExportScene& scene, GrowthAnimation& anim, const std::vector<float>& elementAge, float seconds) {
    const std::size_t elements = p.indices.size() / static_cast<std::size_t>(p.corners);
    std::vector<std::vector<std::size_t>> byBand(kBands);
    for (std::size_t e = 0; e < elements; ++e)
        byBand[static_cast<std::size_t>(std::clamp(static_cast<int>(elementAge[e] * kBands), 0, kBands - 1))].push_back(e);
    const float stemSpan = seconds * (1.0f - kUnfold);
    std::vector<std::uint32_t> remap(p.positions.size(), ~0u);
    for (int b = 0; b < kBands; ++b) {
        const auto& list = byBand[static_cast<std::size_t>(b)];
        if (list.empty()) continue;
        MeshPrimitive prim;
        std::vector<float> morph;
        std::vector<std::uint32_t> used;
        for (std::size_t e : list)
            for (int k = 0; k < p.corners; ++k) {
                const std::uint32_t v = p.indices[e * static_cast<std::size_t>(p.corners) + static_cast<std::size_t>(k)];
                if (remap[v] == ~0u) {
                    remap[v] = static_cast<std::uint32_t>(used.size());
                    used.push_back(v);
                    const Point3& q = p.positions[v];
                    const Point3 d = (p.kind == Kind::Leaf ? p.collapse[v] : startOf(p, v, static_cast<float>(b) / kBands)) - q;
                    prim.positions.insert(prim.positions.end(), {q.x, q.y, q.z});
                    morph.insert(morph.end(), {d.x, d.y, d.z});
                    if (p.hasNormals) prim.normals.insert(prim.normals.end(), {p.normals[v].x, p.normals[v].y, p.normals[v].z});
                    if (p.hasUvs) prim.uvs.insert(prim.uvs.end(), {p.uvs[v * 2], p.uvs[v * 2 + 1]});
                    if (p.hasColors) prim.colors.insert(prim.colors.end(), {p.colors[v * 3], p.colors[v * 3 + 1], p.colors[v * 3 + 2]});
                    if (p.hasAges) prim.ages.push_back(p.ages[v]);
                }
                prim.indices.push_back(remap[v]);
            }
        for (std::uint32_t v : used) remap[v] = ~0u;
        ExportMesh mesh;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_age%02d", b);
        mesh.name = p.name + suffix;
        mesh.lines = p.corners == 2;
        mesh.material = p.material;
        mesh.primitives.push_back(std::move(prim));
        const unsigned id = static_cast<unsigned>(scene.meshes.size());
        scene.meshes.push_back(std::move(mesh));
        scene.nodes.push_back(ExportNode{scene.meshes.back().name, Matrix3(TRUE), id});
        anim.morphs[id] = std::move(morph);
        // Stems of band b grow over its slice of the stems' time; leaves unfold once it is over.
        float from = stemSpan * static_cast<float>(b) / kBands, to = stemSpan * static_cast<float>(b + 1) / kBands;
        if (p.kind == Kind::Leaf) from = to, to = from + seconds * kUnfold;
        GrowthAnimation::Track t;
        t.node = static_cast<unsigned>(scene.nodes.size() - 1);
        if (from > 0.0f) t.times.push_back(0.0f), t.weights.push_back(1.0f);
        t.times.insert(t.times.end(), {from, to});
        t.weights.insert(t.weights.end(), {1.0f, 0.0f});
        if (to < seconds) t.times.push_back(seconds), t.weights.push_back(0.0f);
        anim.tracks.push_back(std::move(t));
    }
}

} // namespace

GrowthAnimation animateGrowth(ExportScene& scene, float seconds, const std::vector<GrowthPoint>& times) {
    GrowthAnimation anim;
    anim.seconds = seconds;
    std::map<std::pair<Kind, unsigned>, Pieces> pieces; // by kind and material
    std::vector<ExportNode> kept;
    struct Leaf {
        Pieces* into;
        std::size_t firstVertex, endVertex, firstIndex, endIndex;
        Point3 stalk;
        bool single;
    };
    std::vector<Leaf> leaves;
    for (const ExportNode& node : scene.nodes) {
        const ExportMesh& mesh = scene.meshes[node.mesh];
        const Kind kind = kindOf(scene, mesh);
        if (kind == Kind::Other) {
            kept.push_back(node);
            continue;
        }
        Pieces& p = pieces[{kind, mesh.material}];
        p.kind = kind, p.material = mesh.material, p.corners = mesh.lines ? 2 : 3;
        if (p.name.empty()) p.name = kind == Kind::Bark ? "ivyBranch" : kind == Kind::Leaf ? "ivyLeaves" : "Ivy_Spline";
        for (const MeshPrimitive& prim : mesh.primitives) {
            // A small mesh is one leaf on its stalk (the node's origin); a large one holds many,
            // each triangle going by where it lies.
            const std::size_t v0 = p.positions.size(), i0 = p.indices.size();
            append(p, prim, node.tm);
            if (kind == Kind::Leaf) leaves.push_back({&p, v0, p.positions.size(), i0, p.indices.size(), node.tm.GetTrans(), prim.vertexCount() <= 64});
        }
    }
    scene.nodes = std::move(kept);
    // The bark's ages, looked up by position for the splines and the leaves.
    std::vector<Point3> barkPoints;
    std::vector<float> barkAges;
    for (auto& [key, p] : pieces)
        if (key.first == Kind::Bark) {
            barkPoints.insert(barkPoints.end(), p.positions.begin(), p.positions.end());
            barkAges.insert(barkAges.end(), p.ages.begin(), p.ages.end());
        }
    PointGrid bark(barkPoints);
    bark.addAll();
    auto ageAt = [&](const Point3& q) {
        const long j = bark.nearest(q);
        return j >= 0 ? barkAges[static_cast<std::size_t>(j)] : 0.0f;
    };
    std::vector<Point3> grewAt;
    for (const GrowthPoint& g : times) grewAt.push_back(g.position);
    PointGrid growth(grewAt);
    growth.addAll();
    const std::function<float(const Point3&)> timeAt = [&](const Point3& q) {
        if (times.empty()) return ageAt(q);
        const long j = growth.nearest(q);
        return j >= 0 ? std::clamp(times[static_cast<std::size_t>(j)].time, 0.0f, 1.0f) : 0.0f;
    };

    for (auto& [key, p] : pieces) {
        const std::size_t elements = p.indices.size() / static_cast<std::size_t>(p.corners);
        std::vector<float> elementAge(elements, 0.0f);
        if (p.kind == Kind::Leaf) {
            p.collapse = p.positions;
            std::vector<float> vertexAge(p.positions.size(), 0.0f);
            for (const Leaf& leaf : leaves) {
                if (leaf.into != &p) continue;
                if (leaf.single) {
                    const float a = timeAt(leaf.stalk);
                    for (std::size_t v = leaf.firstVertex; v < leaf.endVertex; ++v) p.collapse[v] = leaf.stalk, vertexAge[v] = a;
                } else {
                    // Each triangle shrinks to its own middle.
                    for (std::size_t i = leaf.firstIndex; i + 2 < leaf.endIndex; i += 3) {
                        const Point3 mid = (p.positions[p.indices[i]] + p.positions[p.indices[i + 1]] + p.positions[p.indices[i + 2]]) / 3.0f;
                        const float a = timeAt(mid);
                        for (int k = 0; k < 3; ++k) p.collapse[p.indices[i + static_cast<std::size_t>(k)]] = mid, vertexAge[p.indices[i + static_cast<std::size_t>(k)]] = a;
                    }
                }
            }
            for (std::size_t e = 0; e < elements; ++e) elementAge[e] = vertexAge[p.indices[e * 3]];
        } else {
            if (p.kind == Kind::Spline) {
                for (std::size_t v = 0; v < p.positions.size(); ++v) p.ages[v] = timeAt(p.positions[v]);
                // A spline runs from its root's start, segment after segment: where another stem
                // passes closer than its own nodes, the time looked up would dip back.
                for (std::size_t e = 0; e + 1 < p.indices.size(); e += 2)
                    p.ages[p.indices[e + 1]] = std::max(p.ages[p.indices[e + 1]], p.ages[p.indices[e]]);
            }
            chainRings(p, timeAt);
            for (std::size_t e = 0; e < elements; ++e)
                for (int k = 0; k < p.corners; ++k) {
                    const std::size_t v = p.indices[e * static_cast<std::size_t>(p.corners) + static_cast<std::size_t>(k)];
                    elementAge[e] = std::max(elementAge[e], p.ringTime[p.ringOf[v]]);
                }
        }
        // Only the bark carried ages into the file.
        if (p.kind != Kind::Bark) p.hasAges = false;
        splitIntoBands(p, scene, anim, elementAge, seconds);
    }
    return anim;
}

void writeGrowthAnimation(const GrowthAnimation& animation, json& doc, const std::function<int(unsigned)>& meshIndex,
                          const std::vector<int>& nodeIndex, const GltfFloats& floats) {
    for (const auto& [mesh, morph] : animation.morphs) {
        json& m = doc["meshes"][static_cast<std::size_t>(meshIndex(mesh))];
        m["primitives"][0]["targets"] = json::array({{{"POSITION", floats(morph, 3, "VEC3", true)}}});
        // Viewers that play no animation show the grown ivy.
        m["weights"] = json::array({0.0f});
    }
    if (animation.tracks.empty()) return;
    // Tracks with the same keys share their accessors; animation data is not vertex data, so
    // its buffer views have no target.
    std::map<std::pair<std::vector<float>, std::vector<float>>, int> samplerOf;
    json samplers = json::array(), channels = json::array();
    auto keyAccessor = [&](const std::vector<float>& v, bool bounds) {
        const int a = floats(v, 1, "SCALAR", bounds);
        doc["bufferViews"][doc["accessors"][static_cast<std::size_t>(a)]["bufferView"].get<std::size_t>()].erase("target");
        return a;
    };
    for (const GrowthAnimation::Track& t : animation.tracks) {
        auto [it, fresh] = samplerOf.try_emplace({t.times, t.weights}, static_cast<int>(samplers.size()));
        if (fresh) samplers.push_back({{"input", keyAccessor(t.times, true)}, {"output", keyAccessor(t.weights, false)}, {"interpolation", "LINEAR"}});
        channels.push_back({{"sampler", it->second}, {"target", {{"node", nodeIndex[t.node]}, {"path", "weights"}}}});
    }
    doc["animations"].push_back({{"name", "growth"}, {"samplers", samplers}, {"channels", channels}});
}
