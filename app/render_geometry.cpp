/*
 * Turns scene nodes into flat, world-space triangle batches and builds and samples the mip
 * textures those batches carry. The gathering pass takes each visible node in turn: it obtains a
 * mesh, smooths its corner normals, picks or opens a batch for its material, then appends the
 * triangles that survive the checks. Normals and textures are cached by address for the length of
 * one pass, so instances and repeated materials cost their preparation once. Batch arrays run in
 * parallel, so a triangle has to be appended to all of them or to none. Texture lookups work later
 * on the finished levels alone and need nothing from the scene.
 */
#include "render_geometry.h"
#include <algorithm>
#include <cmath>
#include <map>
#include "interface.h"
#include "mesh.h"
#include "object.h"

namespace {

// The 2.2 power approximates sRGB decoding, so 0.5 becomes about 0.218. Clamping first keeps
// negative input away from pow, which would give NaN.
float toLinear(float c) { return std::pow(std::clamp(c, 0.0f, 1.0f), 2.2f); }
Point3 toLinear(const Point3& c) { return Point3(toLinear(c.x), toLinear(c.y), toLinear(c.z)); }

// Corner normals: faces sharing a vertex blend when they share a smoothing group, and faces
// without one blend when they meet at a shallow angle (scanned meshes come without groups, boxes
// must stay flat at their edges).
std::vector<Point3> cornerNormals(const Mesh& mesh) {
    const std::size_t nf = mesh.faces.size(), nv = mesh.verts.size();
    std::vector<Point3> faceN(nf);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& face = mesh.faces[f];
        // Left unnormalized on purpose: the length is twice the face's area, so the sums below
        // weight large faces more than slivers.
        faceN[f] = CrossProd(mesh.verts[face.v[1]] - mesh.verts[face.v[0]], mesh.verts[face.v[2]] - mesh.verts[face.v[0]]);
    }
    // Faces around each vertex in two flat arrays: those of vertex v are incident[start[v]] up to,
    // not including, incident[start[v + 1]]. Counts go in one slot late so that the running sum
    // yields offsets: counts 2, 0, 3 become 0, 2, 2, 5.
    std::vector<std::uint32_t> start(nv + 1, 0), incident(nf * 3);
    for (const Face& face : mesh.faces)
        for (int k = 0; k < 3; ++k) ++start[face.v[k] + 1];
    for (std::size_t i = 0; i < nv; ++i) start[i + 1] += start[i];
    // Write cursors are a copy, since start must still hold the offsets when the ranges are read
    // back.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t f = 0; f < nf; ++f)
        for (int k = 0; k < 3; ++k) incident[fill[mesh.faces[f].v[k]]++] = static_cast<std::uint32_t>(f);
    // 0.7 radians is about 40 degrees, a cosine near 0.765; a box's 90 degree edges have cosine 0
    // and stay hard.
    const float shallow = std::cos(0.7f);
    std::vector<Point3> out(nf * 3);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& face = mesh.faces[f];
        const Point3 nUnit = Normalize(faceN[f]);
        for (int k = 0; k < 3; ++k) {
            Point3 sum = faceN[f];
            const std::uint32_t v = face.v[k];
            for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
                const std::uint32_t g = incident[i];
                if (g == f) continue;
                // A face with a group next to one without shares no bit and fails the angle case
                // too, so the edge between them stays hard.
                const DWORD a = face.smGroup, b = mesh.faces[g].smGroup;
                bool blend = (a & b) != 0;
                if (a == 0 && b == 0) blend = DotProd(nUnit, Normalize(faceN[g])) > shallow;
                if (blend) sum += faceN[g];
            }
            // Opposed faces can cancel to a zero sum, which has no direction; the face's own
            // normal stands in.
            out[f * 3 + k] = LengthSquared(sum) > 0.0f ? Normalize(sum) : nUnit;
        }
    }
    return out;
}

// Returns null for what has no surface. When a conversion made a new object, `owned` receives it
// and the caller must call DeleteThis on it, even if the returned mesh is null, and only after the
// last use of the mesh.
Mesh* meshOf(Object* obj, TimeValue t, Object*& owned) {
    owned = nullptr;
    if (obj->SuperClassID() == SHAPE_CLASS_ID) return nullptr;
    if (Mesh* m = obj->GetRenderMesh(t)) return m;
    if (!obj->CanConvertToType(triObjectClassID)) return nullptr;
    Object* conv = obj->ConvertToType(t, triObjectClassID);
    if (!conv) return nullptr;
    if (conv != obj) owned = conv;
    return conv->GetRenderMesh(t);
}

// Normal transform of a row-vector matrix: the rows' cross products (the inverse transpose, up to scale).
Point3 transformNormal(const Matrix3& tm, const Point3& n) {
    // Scaling x by 2 turns the normal (1, 1, 0) into (1, 2, 0), still perpendicular to the
    // stretched surface. Under a mirroring matrix the result flips along with the winding of the
    // transformed triangle, so the two keep agreeing.
    const Point3 r0 = tm.GetRow(0), r1 = tm.GetRow(1), r2 = tm.GetRow(2);
    return CrossProd(r1, r2) * n.x + CrossProd(r2, r0) * n.y + CrossProd(r0, r1) * n.z;
}

} // namespace

std::size_t RenderGeometry::triangles() const {
    std::size_t n = 0;
    for (const RenderBatch& b : batches) n += b.triangles();
    return n;
}

RenderGeometry gatherRenderGeometry(TimeValue t) {
    RenderGeometry geo;
    // Holds indices, not pointers, because the batch vector reallocates as it grows. Nodes without
    // a material share the null key.
    std::map<const Mtl*, std::size_t> batchOf;
    std::map<const Mesh*, std::vector<Point3>> normalsOf; // instances share their mesh
    std::map<const Mtl*, std::shared_ptr<MipTexture>> textureOf;
    Box3 standing; // the scene without the ivy's own pieces
    for (INode* node : GetCOREInterface()->GetSceneNodes()) {
        if (node->IsHidden()) continue;
        Object* obj = node->EvalWorldState(t).obj;
        if (!obj) continue;
        Object* owned = nullptr;
        Mesh* mesh = meshOf(obj, t, owned);
        if (!mesh || mesh->faces.empty()) {
            if (owned) owned->DeleteThis();
            continue;
        }
        const Mtl* mtl = node->GetMtl();
        const bool ivy = mtl && mtl->name.rfind("ivy", 0) == 0;
        const Matrix3 tm = node->GetObjTMAfterWSM(t);
        // The branch mesh's vertex colours carry the growth age, not a colour (the scene files
        // leave them out too).
        const bool ageColors = mtl && mtl->name.rfind("ivyBark", 0) == 0;
        // Colour faces must match the mesh faces one to one, as both are read with the same index.
        const bool vertexColors = !ageColors && !mesh->vertCol.empty() && mesh->vcFace.size() == mesh->faces.size();
        // The size check guards makeMipTexture, which reads width * height * 4 bytes without
        // testing.
        const bool hasTex = mtl && mtl->texWidth > 0 && mtl->texHeight > 0 &&
                            mtl->texRGBA.size() >= static_cast<std::size_t>(mtl->texWidth) * mtl->texHeight * 4;
        // Vertex colours win over a texture when a mesh has both.
        const bool textured = !vertexColors && hasTex && mesh->mapSupport(1) && mesh->Map(1).tf.size() == mesh->faces.size();
        auto found = batchOf.find(mtl);
        if (found == batchOf.end() || textured != (geo.batches[found->second].texture != nullptr)) {
            // One batch per material; a material seen with and without texture coordinates gets two.
            RenderBatch b;
            if (mtl) b.material = mtl->name;
            if (textured) {
                // Kept apart from the batches so that a second textured batch of the same material
                // reuses the mip chain.
                auto& tex = textureOf[mtl];
                if (!tex) tex = makeMipTexture(mtl->texWidth, mtl->texHeight, mtl->texRGBA);
                b.texture = tex;
                b.translucent = tex->cutout;
            }
            geo.batches.push_back(std::move(b));
            found = batchOf.insert_or_assign(mtl, geo.batches.size() - 1).first;
        }
        RenderBatch& b = geo.batches[found->second];
        auto cached = normalsOf.find(mesh);
        // A converted mesh is deleted at the end of its node's turn and a later one may get the
        // same address, so its normals are computed anew rather than taken from the cache.
        if (cached == normalsOf.end() || owned) cached = normalsOf.insert_or_assign(mesh, cornerNormals(*mesh)).first;
        const std::vector<Point3>& normals = cached->second;
        // White leaves a texture, or vertex colours without a material, unchanged. Otherwise the
        // diffuse colour is used, or a grey of 0.6, about 0.325 once linear.
        const Point3 base = textured || (vertexColors && !mtl) ? Point3(1.0f, 1.0f, 1.0f)
                                     : mtl ? toLinear(Point3(mtl->diffuse.r, mtl->diffuse.g, mtl->diffuse.b))
                                           : toLinear(Point3(0.6f, 0.6f, 0.6f));
        const Point3 pivot = tm.GetTrans();
        const int nv = static_cast<int>(mesh->verts.size());
        for (std::size_t f = 0; f < mesh->faces.size(); ++f) {
            const Face& face = mesh->faces[f];
            if (static_cast<int>(face.v[0]) >= nv || static_cast<int>(face.v[1]) >= nv || static_cast<int>(face.v[2]) >= nv)
                continue;
            Point3 p[3];
            for (int k = 0; k < 3; ++k) p[k] = mesh->verts[face.v[k]] * tm;
            const float area2 = Length(CrossProd(p[1] - p[0], p[2] - p[0]));
            // Written as a negation so that NaN is dropped along with zero area; the second test
            // drops infinity. Skipping happens before the first push, which keeps the parallel
            // arrays in step.
            if (!(area2 > 0.0f) || !std::isfinite(area2)) continue;
            for (int k = 0; k < 3; ++k) {
                b.position.push_back(p[k]);
                geo.bounds += p[k];
                if (!ivy) standing += p[k];
                // Normals are indexed by the mesh's face number, not by the triangle's place in
                // the batch, since skipped faces make the two differ.
                Point3 n = transformNormal(tm, normals[f * 3 + k]);
                b.normal.push_back(LengthSquared(n) > 0.0f ? Normalize(n) : n);
                Point3 c = base;
                if (vertexColors) {
                    const TVFace& cf = mesh->vcFace[f];
                    // Vertex colours tint the material's colour (white by default).
                    if (cf.t[k] < mesh->vertCol.size()) c = c * toLinear(mesh->vertCol[cf.t[k]]);
                }
                b.color.push_back(c);
            }
            b.pivot.push_back(pivot);
            if (textured) {
                const MeshMap& map = mesh->Map(1);
                const TVFace& tf = map.tf[f];
                // Corners whose texture index is out of range stay at (0, 0).
                float uu[3] = {0, 0, 0}, vv[3] = {0, 0, 0};
                for (int k = 0; k < 3; ++k)
                    if (tf.t[k] < map.tv.size()) {
                        uu[k] = map.tv[tf.t[k]].x;
                        vv[k] = map.tv[tf.t[k]].y;
                    }
                for (int k = 0; k < 3; ++k) {
                    b.u.push_back(uu[k]);
                    b.v.push_back(vv[k]);
                }
                const float uvArea2 = std::fabs((uu[1] - uu[0]) * (vv[2] - vv[0]) - (uu[2] - uu[0]) * (vv[1] - vv[0]));
                const MipTexture::Level& top = b.texture->levels.front();
                const float texels = uvArea2 * static_cast<float>(top.width) * static_cast<float>(top.height);
                // Both areas are doubled, so the factor cancels, and the half turns an area ratio
                // into a length ratio. A triangle with doubled area 1 covering half of a 256 x 256
                // texture has 65536 / 1, giving 8: 256 texels per world unit. Without any texture
                // area the base is 0.
                b.lodBase.push_back(texels > 0.0f ? 0.5f * std::log2(texels / area2) : 0.0f);
            } else {
                b.lodBase.push_back(0.0f);
            }
        }
        if (owned) owned->DeleteThis();
    }
    // Ivy on its own rests on its lowest point, and an empty scene puts the ground at 0.
    geo.groundZ = !standing.IsEmpty() ? standing.pmin.z : geo.bounds.IsEmpty() ? 0.0f : geo.bounds.pmin.z;
    return geo;
}

// Expects positive sizes and at least width * height * 4 bytes.
std::shared_ptr<MipTexture> makeMipTexture(int width, int height, const std::vector<unsigned char>& rgba) {
    auto tex = std::make_shared<MipTexture>();
    MipTexture::Level top;
    top.width = width;
    top.height = height;
    top.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < top.rgba.size(); i += 4) {
        const float a = rgba[i + 3] / 255.0f;
        // One texel below full alpha is enough to mark a cutout, while the mask splits at 128:
        // alpha 200 sets the flag yet counts as solid.
        if (a < 1.0f) tex->cutout = true;
        tex->mask.push_back(rgba[i + 3] >= 128 ? 1 : 0);
        for (int c = 0; c < 3; ++c) top.rgba[i + c] = toLinear(rgba[i + c] / 255.0f) * a;
        top.rgba[i + 3] = a;
    }
    tex->levels.push_back(std::move(top));
    // Box-filtered halvings of premultiplied texels: transparent borders do not darken the leaf.
    while (tex->levels.back().width > 1 || tex->levels.back().height > 1) {
        // This reference points into levels, so the new level is pushed only after the last read;
        // the push may move the storage.
        const MipTexture::Level& src = tex->levels.back();
        MipTexture::Level dst;
        dst.width = std::max(1, src.width / 2);
        dst.height = std::max(1, src.height / 2);
        dst.rgba.assign(static_cast<std::size_t>(dst.width) * dst.height * 4, 0.0f);
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x)
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        // Clamping matters once a side is down to 1: the same row or column is
                        // read twice and the four quarter weights still add up to 1. A 4 x 1 level
                        // goes to 2 x 1, then 1 x 1.
                        const int sx = std::min(src.width - 1, x * 2 + dx), sy = std::min(src.height - 1, y * 2 + dy);
                        const float* s = &src.rgba[(static_cast<std::size_t>(sy) * src.width + sx) * 4];
                        float* d = &dst.rgba[(static_cast<std::size_t>(y) * dst.width + x) * 4];
                        for (int c = 0; c < 4; ++c) d[c] += s[c] * 0.25f;
                    }
        tex->levels.push_back(std::move(dst));
    }
    return tex;
}

namespace {
void bilinear(const MipTexture::Level& l, float u, float v, float out[4]) {
    // Texel centres lie at half positions, hence the 0.5, and v is flipped because rows run from
    // the top. With width 4 and u = 0, x is -0.5, which blends texels 3 and 0 equally across the
    // seam.
    const float x = (u - std::floor(u)) * l.width - 0.5f, y = (1.0f - (v - std::floor(v))) * l.height - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // -1 with n = 4 gives 3.
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const int x0 = wrap(static_cast<int>(fx), l.width), x1 = wrap(static_cast<int>(fx) + 1, l.width);
    const int y0 = wrap(static_cast<int>(fy), l.height), y1 = wrap(static_cast<int>(fy) + 1, l.height);
    const float* t00 = &l.rgba[(static_cast<std::size_t>(y0) * l.width + x0) * 4];
    const float* t10 = &l.rgba[(static_cast<std::size_t>(y0) * l.width + x1) * 4];
    const float* t01 = &l.rgba[(static_cast<std::size_t>(y1) * l.width + x0) * 4];
    const float* t11 = &l.rgba[(static_cast<std::size_t>(y1) * l.width + x1) * 4];
    for (int c = 0; c < 4; ++c)
        out[c] = (t00[c] * (1 - ax) + t10[c] * ax) * (1 - ay) + (t01[c] * (1 - ax) + t11[c] * ax) * ay;
}
} // namespace

void MipTexture::sample(float u, float v, float lod, float out[4]) const {
    const float maxLod = static_cast<float>(levels.size() - 1);
    // Needs at least one level. A lod of 2.25 mixes three quarters of level 2 with one quarter of
    // level 3; at the coarsest level both picks are the same. The result stays premultiplied by
    // alpha.
    lod = std::clamp(lod, 0.0f, maxLod);
    const int l0 = static_cast<int>(lod);
    const int l1 = std::min(l0 + 1, static_cast<int>(levels.size()) - 1);
    const float w = lod - static_cast<float>(l0);
    float a[4], b[4];
    bilinear(levels[static_cast<std::size_t>(l0)], u, v, a);
    bilinear(levels[static_cast<std::size_t>(l1)], u, v, b);
    for (int c = 0; c < 4; ++c) out[c] = a[c] * (1 - w) + b[c] * w;
}

