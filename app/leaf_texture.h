#pragma once
// The pictures the program draws for its materials: an ivy leaf with an alpha mask, and bark.
#include <cstddef>
#include <vector>

struct RGBAImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // row by row from the top
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A five-lobed ivy leaf on a transparent background. The stalk is at the top centre of the picture
// (texture v = 1): the leaf plane hangs from its pivot at that edge.
RGBAImage drawLeafTexture(int size = 256);
