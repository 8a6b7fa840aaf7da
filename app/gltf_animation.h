#pragma once
// The growth as a glTF animation: the ivy's stems grow along their age and the leaves unfold at
// the age of the stem they sit on, as plain morph-target animation (one morph target per mesh,
// its weight animated) that any glTF viewer plays.
#include <functional>
#include <map>
#include <vector>
#include <nlohmann/json_fwd.hpp>
#include "export_scene.h"
#include "scene_export.h"

struct GrowthAnimation {
    float seconds = 0.0f;
    // A node's morph weight over time: 1 is the piece shrunk to where it starts from, 0 grown.
    struct Track {
        unsigned node = 0; // into ExportScene::nodes
        std::vector<float> times, weights;
    };
    std::vector<Track> tracks;
    // Per animated mesh (into ExportScene::meshes): the morph target of its one primitive, as
    // displacements from the grown positions (3 floats per vertex).
    std::map<unsigned, std::vector<float>> morphs;
};

// Rewrites the ivy of the scene for the animation: the bark, the splines and the leaves become
// meshes of one band of growth time each, in file space (leaf instances baked into them), each on
// one node whose morph target shrinks it; the climb mesh stays as it is. `seconds` > 0. `times`
// (file space) say when the ivy grew where; without them the bark's age stands for the time.
GrowthAnimation animateGrowth(ExportScene& scene, float seconds, const std::vector<GrowthPoint>& times = {});

// Gives the written meshes their morph targets and adds the animation to the document.
// meshIndex maps a scene mesh to the document's mesh, nodeIndex a scene node to the document's
// node; floats writes a float accessor (comps per element, with min and max when asked).
using GltfFloats = std::function<int(const std::vector<float>& values, int comps, const char* type, bool bounds)>;
void writeGrowthAnimation(const GrowthAnimation& animation, nlohmann::json& doc, const std::function<int(unsigned)>& meshIndex,
                          const std::vector<int>& nodeIndex, const GltfFloats& floats);
