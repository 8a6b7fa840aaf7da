/*
 * Dates each growth node from root counts sampled during growth, carries those ages over to the
 * triangles of the finished scene, and renders that scene once per frame with the younger parts
 * held back. A recorder gathers nodes over all seeds, while its root counts cover one seed at a
 * time, so each seed needs beforeIteration from 0 upwards and then seedGrown while the model still
 * holds it. writeGrowthMovie then computes one age per triangle, and growthStage reads that list
 * back in the same batch and triangle order. Nothing is regrown for the movie.
 */
#include "growth_movie.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include "app_error.h"
#include "frame_movie.h"
#include "png_write.h"
#include "point_grid.h"
#include "ray_renderer.h"
#include "values.h"

namespace {

// A leaf grows from nothing to its size over this share of the whole growth.
constexpr float kUnfold = 0.08f;

// rfind with position 0 can match only at the start, so this is a prefix test and longer names
// such as "ivyBark2" pass too.
bool isBranch(const RenderBatch& b) { return b.material.rfind("ivyBark", 0) == 0; }
bool isLeaf(const RenderBatch& b) { return b.material.rfind("ivyLeaf", 0) == 0; }

} // namespace

void GrowthRecorder::beforeIteration(int iteration) {
    if (iteration == 0) rootCounts_.clear();
    rootCounts_.push_back(ivy_.call("getRootsCount").i);
}

void GrowthRecorder::seedGrown(int iterations) {
    // The count after the last iteration dates roots that this iteration started. The search below
    // needs counts that never fall: with 1, 1, 3, root 0 is born at 0 and roots 1 and 2 at 2.
    rootCounts_.push_back(ivy_.call("getRootsCount").i);
    FPValue data = ivy_.call("getIvyData");
    if (data.type != TYPE_VALUE || !data.v || data.v->tag() != ValueTag::Array) return;
    const auto* roots = static_cast<const Array*>(data.v);
    const float span = static_cast<float>(std::max(iterations, 1));
    for (int r = 0; r < roots->size(); ++r) {
        // A root first counted after i iterations grew one node per iteration from there.
        const auto first = std::upper_bound(rootCounts_.begin(), rootCounts_.end(), r);
        const int born = static_cast<int>(first - rootCounts_.begin());
        const Value* root = (*roots)[r];
        if (root->tag() != ValueTag::Array) continue;
        const auto* entry = static_cast<const Array*>(root);
        if (entry->size() == 0 || (*entry)[0]->tag() != ValueTag::Array) continue;
        const auto* list = static_cast<const Array*>((*entry)[0]);
        for (int j = 0; j < list->size(); ++j) {
            const Value* node = (*list)[j];
            if (node->tag() != ValueTag::Array || static_cast<const Array*>(node)->size() == 0) continue;
            const Value* pos = (*static_cast<const Array*>(node))[0];
            if (pos->tag() != ValueTag::Point3) continue;
            // Ages are relative to this seed's own iterations, so seeds of different lengths all
            // span 0 to 1. With 100 iterations, node 10 of a root born at 40 gets 0.5.
            nodes_.push_back({static_cast<const Point3Value*>(pos)->to_point3(), std::min(1.0f, (born + j) / span)});
        }
    }
}

std::vector<float> triangleAges(const RenderGeometry& full, const std::vector<GrowthRecorder::Node>& nodes) {
    std::vector<float> ages;
    std::vector<Point3> at;
    for (const auto& n : nodes) at.push_back(n.position);
    // Built in node order, so the index that nearest returns also indexes nodes.
    PointGrid grid(at);
    grid.addAll();
    for (const RenderBatch& b : full.batches) {
        const bool branch = isBranch(b), leaf = isLeaf(b);
        for (std::size_t t = 0; t < b.triangles(); ++t) {
            // Every path through this loop pushes exactly one age; a skipped one would shift all
            // later triangles in growthStage.
            if ((!branch && !leaf) || nodes.empty()) {
                ages.push_back(-1.0f);
                continue;
            }
            const Point3 centre = (b.position[t * 3] + b.position[t * 3 + 1] + b.position[t * 3 + 2]) / 3.0f;
            long n = grid.nearest(centre);
            if (n < 0) { // farther from every node than the nodes are from each other: shown throughout
                ages.push_back(-1.0f);
                continue;
            }
            if (leaf) {
                // A leaf belongs to the node at its stalk; one mesh of many leaves has no stalk of
                // its own, and each triangle goes by where it is.
                const long byPivot = grid.nearest(b.pivot[t]);
                // The distances are squared, so the factor 4 lets the stalk win while it is less
                // than twice as far from its node as the centre is from its own.
                if (byPivot >= 0 && LengthSquared(nodes[static_cast<std::size_t>(byPivot)].position - b.pivot[t]) < 4.0f * LengthSquared(nodes[n].position - centre))
                    n = byPivot;
            }
            ages.push_back(nodes[static_cast<std::size_t>(n)].age);
        }
    }
    return ages;
}

RenderGeometry growthStage(const RenderGeometry& full, const std::vector<float>& ages, float fraction) {
    RenderGeometry out;
    out.bounds = full.bounds;
    out.groundZ = full.groundZ;
    std::size_t k = 0;
    for (const RenderBatch& b : full.batches) {
        RenderBatch s;
        s.texture = b.texture;
        s.translucent = b.translucent;
        s.material = b.material;
        const bool leaf = isLeaf(b);
        // k advances for hidden triangles too, which keeps it in step with ages.
        for (std::size_t t = 0; t < b.triangles(); ++t, ++k) {
            const float age = ages[k];
            float scale = 1.0f;
            if (age >= 0.0f) {
                if (age > fraction) continue;
                if (leaf) {
                    // The 0.05 keeps the scale above zero, so the log2 below stays finite. A leaf
                    // 0.04 past its age has scale 0.55.
                    scale = std::min(1.0f, (fraction - age) / kUnfold + 0.05f);
                    // Without this, leaves that appear at the very end would still be small in the
                    // last frame.
                    if (fraction >= 1.0f) scale = 1.0f;
                }
            }
            const Point3 pivot = b.pivot[t];
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = t * 3 + c;
                s.position.push_back(scale == 1.0f ? b.position[i] : pivot + (b.position[i] - pivot) * scale);
                s.normal.push_back(b.normal[i]);
                s.color.push_back(b.color[i]);
                if (!b.u.empty()) {
                    s.u.push_back(b.u[i]);
                    s.v.push_back(b.v[i]);
                }
            }
            s.pivot.push_back(pivot);
            // Shrinking a triangle under unchanged texture coordinates packs the texture tighter:
            // half the size raises the level by 1.
            s.lodBase.push_back(b.lodBase[t] - std::log2(scale));
        }
        out.batches.push_back(std::move(s));
    }
    return out;
}

void writeGrowthMovie(const std::string& path, const GrowthRecorder& recorder, int frames, RenderSize size, TimeValue t,
                      View view, const RenderProgress& progress) {
    namespace fs = std::filesystem;
    // The fraction below divides by frames - 1; two frames give just 0 and 1.
    if (frames < 2) throw AppError("--movie-frames wants 2 or more frames");
    const RenderGeometry full = gatherRenderGeometry(t);
    const std::vector<float> ages = triangleAges(full, recorder.nodes());
    // The camera frames the finished ivy and stays there.
    const Shot shot = frameShot(full, view, 0.0f, size.width, size.height);
    std::string scratch = (fs::temp_directory_path() / "tendrilla-movie-XXXXXX").string();
    if (!mkdtemp(scratch.data())) throw AppError("cannot make a folder for the movie's frames");
    // Declared after mkdtemp has filled in the name, because it copies the string. It removes the
    // folder on exceptions as well, and the error_code overload keeps the destructor from
    // throwing.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{scratch};
    for (int f = 0; f < frames; ++f) {
        const float fraction = static_cast<float>(f) / static_cast<float>(frames - 1);
        RenderSettings settings;
        if (progress) settings.progress = [&](double d) { progress((f + d) / frames); };
        writePNGFile(scratch + "/" + frameName(f), size.width, size.height,
                     renderImage(growthStage(full, ages, fraction), shot, settings));
    }
    joinFrames(scratch, frames, path, 30);
}
