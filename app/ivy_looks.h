#pragma once
// Leaves and bark of the user's own: a leaf mesh from any readable file, a leaf texture, and
// colours for the bark and the leaves.
#include <optional>
#include <string>
#include "max_types.h"
#include "object.h"

// "R,G,B" of numbers from 0 to 1, or "#rrggbb"; AppError naming the option otherwise.
Color parseColor(const std::string& option, const std::string& text);

// Applied to the scene after the ivy is built (and dressIvyNodes gave it its materials). The
// renderer shades textured and vertex-coloured faces by their texels and vertex colours, so the
// colours retint those, keeping their light and dark.
struct IvyLooks {
    std::string leafTexture;        // PNG; empty: the drawn leaf
    std::optional<Color> barkColor; // the branch mesh's material and vertex colours
    std::optional<Color> leafColor; // the leaf texture
};
void applyLooks(const IvyLooks& looks);
// Fails early with one line when the texture cannot be read.
void checkLooks(const IvyLooks& looks);
