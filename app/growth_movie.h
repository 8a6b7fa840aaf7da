#pragma once
// The growth as a movie: what each growth node's root count says about when it grew, then the
// finished scene rendered frame by frame with stems shown up to their age and leaves unfolding
// once the stem has reached them.
#include <string>
#include <vector>
#include "ivy_driver.h"
#include "point3.h"
#include "render_geometry.h"
#include "render_view.h"
#include "scene_render.h"

class GrowthRecorder {
public:
    explicit GrowthRecorder(const IvyDriver& ivy) : ivy_(ivy) {}
    // Before growth iteration `iteration` of the current seed (0 for a new seed).
    void beforeIteration(int iteration);
    // After the seed's growth, before its outputs are built: takes the nodes with their ages.
    void seedGrown(int iterations);

    struct Node {
        Point3 position;
        float age; // 0 at the seed's start, 1 when its growth ended
    };
    const std::vector<Node>& nodes() const { return nodes_; }

private:
    const IvyDriver& ivy_;
    std::vector<int> rootCounts_; // roots after i iterations of the current seed
    std::vector<Node> nodes_;
};

// The scene at `fraction` of the growth (0..1): ivy triangles (named by their materials) older
// than that are left out, leaves scaled in about their stalks over a short span after their node.
RenderGeometry growthStage(const RenderGeometry& full, const std::vector<float>& triangleAges, float fraction);
// Each triangle's age: that of the growth node nearest to it (leaves: nearest to their stalk); -1
// for triangles that are not ivy.
std::vector<float> triangleAges(const RenderGeometry& full, const std::vector<GrowthRecorder::Node>& nodes);

// Renders `frames` frames from the seed to the end and joins them into path (.gif or .mp4).
// progress: told the share of the frames rendered.
void writeGrowthMovie(const std::string& path, const GrowthRecorder& recorder, int frames, RenderSize size, TimeValue t,
                      View view, const RenderProgress& progress = {});
