/*
 * Parses colours and applies a leaf texture and tints to materials and meshes already in the
 * scene. Materials are found by name through the scene's nodes, and a missing one is skipped
 * without error. Both tints work alike: each texel or vertex becomes the chosen colour scaled by
 * its luminance over the mean, so the average brightness maps to the colour itself.
 */
#include "ivy_looks.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>
#include "app_error.h"
#include "interface.h"
#include "png_image.h"

Color parseColor(const std::string& option, const std::string& text) {
    float c[3];
    char tail;
    unsigned hex = 0;
    // A result of 1 means the hex number used up the text; a leftover character would make it 2.
    // "#ff8000" gives 1, 0.502, 0.
    if (text.size() == 7 && text[0] == '#' && std::sscanf(text.c_str() + 1, "%6x%c", &hex, &tail) == 1)
        return Color(((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f);
    // Here 3 means nothing but spaces follows the third number. NaN fails the range test too.
    if (std::sscanf(text.c_str(), " %f , %f , %f %c", &c[0], &c[1], &c[2], &tail) == 3 &&
        std::all_of(c, c + 3, [](float v) { return v >= 0.0f && v <= 1.0f; }))
        return Color(c[0], c[1], c[2]);
    throw AppError(option + " wants R,G,B (three numbers from 0 to 1) or #rrggbb, not '" + text + "'");
}

namespace {

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

Mtl* sceneMaterial(const std::string& name) {
    for (INode* n : GetCOREInterface()->GetSceneNodes())
        if (n->GetMtl() && n->GetMtl()->name == name) return n->GetMtl();
    return nullptr;
}

// Each texel becomes the colour times its brightness relative to the mean of the opaque texels.
void tint(std::vector<unsigned char>& rgba, const Color& c) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i + 3] > 0) sum += luminance(rgba[i], rgba[i + 1], rgba[i + 2]), ++n;
    // With no texel counted, 255 stands in as the mean, which avoids dividing by zero. An
    // all-black image is left as it is.
    const float mean = n ? static_cast<float>(sum / n) : 255.0f;
    if (mean <= 0.0f) return;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float k = luminance(rgba[i], rgba[i + 1], rgba[i + 2]) / mean;
        const float out[3] = {c.r * k, c.g * k, c.b * k};
        // With texels of luminance 50 and 150 the mean is 100, so a red of 0.8 becomes 0.4 (stored
        // as 102) and 1.2 (clamped, 255). Alpha is not changed.
        for (int j = 0; j < 3; ++j) rgba[i + j] = static_cast<unsigned char>(std::lround(std::clamp(out[j], 0.0f, 1.0f) * 255.0f));
    }
}

} // namespace

// Decodes the image only to see whether it loads and drops the pixels; applyLooks reads the file
// again.
void checkLooks(const IvyLooks& looks) {
    if (looks.leafTexture.empty()) return;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    if (!LoadPNG(looks.leafTexture, &w, &h, &rgba, &error))
        throw AppError("--leaf-texture '" + looks.leafTexture + "': " + (error.empty() ? "not a readable PNG" : error));
}

void applyLooks(const IvyLooks& looks) {
    if (Mtl* leaf = sceneMaterial("ivyLeaf")) {
        if (!looks.leafTexture.empty()) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgba;
            std::string error;
            if (!LoadPNG(looks.leafTexture, &w, &h, &rgba, &error))
                throw AppError("--leaf-texture '" + looks.leafTexture + "': " + error);
            leaf->texWidth = w;
            leaf->texHeight = h;
            leaf->texRGBA.assign(rgba.begin(), rgba.end());
        }
        // Must follow the texture replacement, so that the colour tints the new texels rather than
        // ones about to be overwritten.
        if (looks.leafColor) tint(leaf->texRGBA, *looks.leafColor);
    }
    if (!looks.barkColor) return;
    if (Mtl* bark = sceneMaterial("ivyBark")) bark->diffuse = *looks.barkColor;
    for (INode* n : GetCOREInterface()->GetSceneNodes()) {
        if (!n->GetMtl() || n->GetMtl()->name != "ivyBark") continue;
        Object* obj = n->GetObjectRef();
        if (!obj || !obj->CanConvertToType(triObjectClassID)) continue;
        Object* tri = obj->ConvertToType(0, triObjectClassID);
        // A conversion that yields a different object is a temporary owned by the caller, so it is
        // deleted here; recolouring it would not reach the node.
        if (tri != obj) { // not the node's own mesh: nothing to recolour
            tri->DeleteThis();
            continue;
        }
        Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
        if (mesh.vertCol.empty()) continue;
        double sum = 0.0;
        for (const VertColor& v : mesh.vertCol) sum += luminance(v.x, v.y, v.z);
        const float mean = static_cast<float>(sum / mesh.vertCol.size());
        // Black vertex colours have no relative brightness to keep, and dividing by their mean
        // would fail. The material's diffuse colour has already been set.
        if (mean <= 0.0f) continue;
        for (VertColor& v : mesh.vertCol) {
            const float k = luminance(v.x, v.y, v.z) / mean;
            v = Point3(std::min(1.0f, looks.barkColor->r * k), std::min(1.0f, looks.barkColor->g * k),
                       std::min(1.0f, looks.barkColor->b * k));
        }
    }
}
