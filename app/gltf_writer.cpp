/*
 * Turns an export scene into one glTF JSON document and a list of buffer pieces, then writes both
 * as a GLB or as a .gltf with a separate buffer file. The builder class hands out view and
 * accessor indices while the writing function walks materials, then meshes and nodes together,
 * then the optional animation. Meshes are written when a node first needs them, as plain arrays or
 * as quantized, meshopt-encoded ones. Some pieces point into the scene's own arrays, so the scene
 * must stay alive and unchanged until the buffer is on disk. Buffer sizes go into the JSON last,
 * once nothing more is appended.
 */
#include "gltf_writer.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>
#include "app_error.h"
#include "confined_io.h"
#include "gltf_animation.h"
#include "quat.h"

using nlohmann::json;

namespace {

constexpr int kFloat = 5126, kUShort = 5123, kUInt = 5125;
constexpr int kArrayBuffer = 34962, kElementBuffer = 34963;
// Quantized positions take 14 of their 16 bits: a 16 000th of the mesh's box is far below what a
// viewer shows, and the two spare bits make the meshopt stream a fifth smaller.
constexpr float kPositionSteps = 16383.0f;

// Collects the JSON document and the binary data side by side. Methods that add a view or an
// accessor return its index in the document, which the caller puts into the JSON that refers to
// it.
class GltfBuilder {
public:
    explicit GltfBuilder(const GltfOptions& o) : opt_(o) {}

    json doc = json::object();
    std::vector<std::string> used, required;

    // The buffer as pieces in order: bytes of its own, or the scene's arrays as they stand (the
    // scene outlives the writer), written one after another without a copy of the whole.
    struct Piece {
        // Null when the bytes are in `own`; otherwise a borrowed pointer that must stay valid
        // until writeBin has run.
        const unsigned char* data;
        size_t size;
        std::vector<unsigned char> own;
    };
    std::vector<Piece> bin;
    // Total of the piece sizes so far, which is also the offset of the next piece. Each push to
    // `bin` must add to it, or later views point at the wrong bytes.
    size_t binSize = 0;
    // Appends bytes at a multiple of four; the scene's own arrays may be borrowed.
    size_t append(const void* data, size_t bytes, bool borrow) {
        // Padding comes before the offset is taken, so the returned offset is where the data
        // starts and not where the padding does.
        align();
        const size_t at = binSize;
        const auto* p = static_cast<const unsigned char*>(data);
        if (borrow) bin.push_back(Piece{p, bytes, {}});
        else bin.push_back(Piece{nullptr, bytes, std::vector<unsigned char>(p, p + bytes)});
        binSize += bytes;
        return at;
    }
    void align() {
        if (binSize % 4 == 0) return;
        // At a size of 10 this is 4 - 2 = 2, which brings the buffer to 12.
        const size_t pad = 4 - binSize % 4;
        bin.push_back(Piece{nullptr, pad, std::vector<unsigned char>(pad, 0)});
        binSize += pad;
    }
    void writeBin(CheckedWriteStream& f) const {
        for (const Piece& piece : bin) f.Write(piece.data ? piece.data : piece.own.data(), 1, piece.size);
    }

    // Lists each name once, however many views use it. An extension in `required` tells a reader
    // without it to refuse the file, while one in `used` alone may be ignored.
    void useExtension(const std::string& name, bool req) {
        if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
        if (req && std::find(required.begin(), required.end(), name) == required.end()) required.push_back(name);
    }

    // A target or stride of 0 means the property is left out, as for images and instance
    // attributes. With `borrow` the data must outlive the builder's output; without it the bytes
    // are copied, so a local vector will do.
    int view(const void* data, size_t bytes, int target, int stride = 0, bool borrow = false) {
        json v = {{"buffer", 0}, {"byteOffset", append(data, bytes, borrow)}, {"byteLength", bytes}};
        if (target) v["target"] = target;
        if (stride) v["byteStride"] = stride;
        doc["bufferViews"].push_back(v);
        return static_cast<int>(doc["bufferViews"].size()) - 1;
    }

    int accessor(int bufferView, int componentType, size_t count, const char* type, bool normalized = false) {
        json a = {{"bufferView", bufferView}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (normalized) a["normalized"] = true;
        doc["accessors"].push_back(a);
        return static_cast<int>(doc["accessors"].size()) - 1;
    }

    // A float attribute of `comps` components (min and max for positions).
    int floats(const std::vector<float>& v, int comps, const char* type, bool bounds, bool borrow = false) {
        // Elements, not floats: 12 floats of a VEC3 give a count of 4.
        const size_t n = v.size() / static_cast<size_t>(comps);
        int a = accessor(view(v.data(), v.size() * 4, kArrayBuffer, 0, borrow), kFloat, n, type);
        if (bounds) setBounds(a, v, comps);
        return a;
    }

    void setBounds(int a, const std::vector<float>& v, int comps) {
        const size_t k = static_cast<size_t>(comps);
        std::vector<float> lo(k, INFINITY), hi(k, -INFINITY);
        // Steps by whole elements, so a trailing incomplete one is not read.
        for (size_t i = 0; i + k <= v.size(); i += k)
            for (size_t c = 0; c < k; ++c) {
                lo[c] = std::min(lo[c], v[i + c]);
                hi[c] = std::max(hi[c], v[i + c]);
            }
        doc["accessors"][static_cast<size_t>(a)]["min"] = lo;
        doc["accessors"][static_cast<size_t>(a)]["max"] = hi;
    }

    int indices(const std::vector<std::uint32_t>& idx, size_t vertices) {
        // With 65535 vertices the highest index is 65534. The value 65535 must stay free because
        // glTF reserves the largest index of a type for primitive restart.
        if (vertices <= 65535) {
            std::vector<std::uint16_t> s(idx.begin(), idx.end());
            // The narrowed indices are a local vector and get copied into the buffer, whereas the
            // 32-bit ones below are borrowed from the caller.
            return accessor(view(s.data(), s.size() * 2, kElementBuffer), kUShort, s.size(), "SCALAR");
        }
        return accessor(view(idx.data(), idx.size() * 4, kElementBuffer, 0, true), kUInt, idx.size(), "SCALAR");
    }

    // A buffer view whose bytes are meshopt-encoded into the buffer; readers decode them into the
    // fallback buffer, which holds no data of its own.
    int compressedView(const void* data, size_t count, size_t stride, const char* mode, int target,
                       const char* filter = nullptr) {
        // Sized to the encoder's worst case first, then cut to the bytes it really wrote.
        std::vector<unsigned char> enc;
        if (std::strcmp(mode, "ATTRIBUTES") == 0) {
            // The vertex encoder takes strides that are multiples of four, so callers pad their
            // elements to 4, 8 or 12 bytes.
            enc.resize(meshopt_encodeVertexBufferBound(count, stride));
            enc.resize(meshopt_encodeVertexBuffer(enc.data(), enc.size(), data, count, stride));
        } else {
            // The index encoders take 32-bit input, so 16-bit indices are widened here. The stride
            // in the JSON remains 2, which tells the decoder what width to produce.
            std::vector<unsigned> idx(count);
            for (size_t i = 0; i < count; ++i)
                idx[i] = stride == 2 ? static_cast<const std::uint16_t*>(data)[i] : static_cast<const std::uint32_t*>(data)[i];
            // The bound depends on the vertex count, taken here as the highest index plus one.
            std::uint32_t top = 0;
            for (unsigned i : idx) top = std::max(top, i);
            enc.resize(std::strcmp(mode, "TRIANGLES") == 0 ? meshopt_encodeIndexBufferBound(count, top + 1)
                                                           : meshopt_encodeIndexSequenceBound(count, top + 1));
            enc.resize(std::strcmp(mode, "TRIANGLES") == 0 ? meshopt_encodeIndexBuffer(enc.data(), enc.size(), idx.data(), count)
                                                           : meshopt_encodeIndexSequence(enc.data(), enc.size(), idx.data(), count));
        }
        const size_t at = append(enc.data(), enc.size(), false);
        while (fallback_ % 4) ++fallback_;
        // The outer view describes the decoded data in buffer 1, and the extension describes the
        // encoded bytes in buffer 0. With 3 indices of 2 bytes the decoded length is 6, and the
        // next view starts at 8 after rounding up to four.
        json v = {{"buffer", 1}, {"byteOffset", fallback_}, {"byteLength", count * stride}};
        json ext = {{"buffer", 0}, {"byteOffset", at}, {"byteLength", enc.size()}, {"byteStride", stride}, {"count", count}, {"mode", mode}};
        // The caller has already applied the filter to the data; the name tells the reader which
        // one to undo after decoding.
        if (filter) ext["filter"] = filter;
        if (target) v["target"] = target;
        if (target == kArrayBuffer) v["byteStride"] = stride;
        v["extensions"] = {{"EXT_meshopt_compression", ext}};
        fallback_ += count * stride;
        doc["bufferViews"].push_back(v);
        // Required, because the plain view refers to a buffer without data and a reader that skips
        // the extension would have no geometry.
        useExtension("EXT_meshopt_compression", true);
        return static_cast<int>(doc["bufferViews"].size()) - 1;
    }

    // Quantized, reordered and compressed. Positions become 16-bit integers over the mesh's box
    // when `box` is given (the nodes carry the scale back), floats otherwise (instanced meshes,
    // whose instance transforms come after the node's).
    json compressedPrimitive(const MeshPrimitive& src, bool lines, int material, const float* box) {
        useExtension("KHR_mesh_quantization", true);
        // A copy, since reordering changes both the indices and the attributes and the scene must
        // stay as it is.
        MeshPrimitive p = src;
        const size_t n = p.vertexCount();
        // Triangle order is settled first, because the vertex order computed next follows the
        // order in which the indices use the vertices. Line indices keep their order, as this step
        // works on triangles.
        if (!lines) meshopt_optimizeVertexCache(p.indices.data(), p.indices.data(), p.indices.size(), n);
        std::vector<unsigned> remap(n);
        // Gives each vertex its new place by first use. Indices 2, 0, 2 over three vertices map 2
        // to 0 and 0 to 1; vertex 1 is unused, gets ~0u and is dropped, so `used` is 2.
        const size_t used = meshopt_optimizeVertexFetchRemap(remap.data(), p.indices.data(), p.indices.size(), n);
        auto reorder = [&](std::vector<float>& a, size_t comps) {
            if (a.empty()) return;
            std::vector<float> out(used * comps);
            for (size_t i = 0; i < n; ++i)
                if (remap[i] != ~0u)
                    for (size_t c = 0; c < comps; ++c) out[remap[i] * comps + c] = a[i * comps + c];
            a.swap(out);
        };
        // All attributes must go through the same remap before the indices do, or they would no
        // longer belong to the same vertex. Absent attributes are empty and stay so.
        reorder(p.positions, 3), reorder(p.normals, 3), reorder(p.uvs, 2), reorder(p.colors, 3), reorder(p.ages, 1);
        for (std::uint32_t& i : p.indices) i = remap[i];
        const size_t m = used;
        json attrs = json::object();
        if (box) {
            // Four 16-bit values per vertex though the accessor reads three: the fourth stays 0
            // and pads the stride to 8.
            std::vector<std::uint16_t> q(m * 4, 0);
            std::vector<float> lo(3, 65535.0f), hi(3, 0.0f);
            for (size_t i = 0; i < m; ++i)
                for (int c = 0; c < 3; ++c) {
                    const float ext = box[3 + c] - box[c];
                    // On an axis where the box is flat each vertex gets 0, which avoids a division
                    // by zero; the node's transform then puts it back at the box's lower edge.
                    const float t = ext > 0.0f ? (p.positions[i * 3 + c] - box[c]) / ext : 0.0f;
                    // In a box from -1 to 3, position 1 gives t = 0.5 and 0.5 * 16383 = 8191.5,
                    // rounded to 8192. Scaled back by 4 / 16383 and moved by -1, that is about
                    // 1.0001.
                    q[i * 4 + c] = static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0f, 1.0f) * kPositionSteps));
                    lo[static_cast<size_t>(c)] = std::min(lo[static_cast<size_t>(c)], static_cast<float>(q[i * 4 + c]));
                    hi[static_cast<size_t>(c)] = std::max(hi[static_cast<size_t>(c)], static_cast<float>(q[i * 4 + c]));
                }
            const int a = accessor(compressedView(q.data(), m, 8, "ATTRIBUTES", kArrayBuffer), kUShort, m, "VEC3");
            // The bounds are in grid steps, because glTF wants them in the values the accessor
            // stores and not in those after the node's transform.
            doc["accessors"][static_cast<size_t>(a)]["min"] = lo;
            doc["accessors"][static_cast<size_t>(a)]["max"] = hi;
            attrs["POSITION"] = a;
        } else {
            const int a = accessor(compressedView(p.positions.data(), m, 12, "ATTRIBUTES", kArrayBuffer), kFloat, m, "VEC3");
            setBounds(a, p.positions, 3);
            attrs["POSITION"] = a;
        }
        if (!lines && !p.normals.empty()) {
            // Octahedral 8-bit normals: two numbers per normal for the stream to compress.
            std::vector<float> n4(m * 4, 0.0f);
            // The octahedral filter reads four floats per vertex, so the normals are widened with
            // a zero.
            for (size_t i = 0; i < m; ++i)
                for (size_t c = 0; c < 3; ++c) n4[i * 4 + c] = p.normals[i * 3 + c];
            std::vector<std::int8_t> q(m * 4, 0);
            meshopt_encodeFilterOct(q.data(), m, 4, 8, n4.data());
            attrs["NORMAL"] = accessor(compressedView(q.data(), m, 4, "ATTRIBUTES", kArrayBuffer, "OCTAHEDRAL"), 5120, m, "VEC3", true);
        }
        if (!p.uvs.empty()) {
            std::vector<float> uv = flipV(p.uvs);
            // Tested after the flip. One coordinate outside 0 to 1, as in a repeating texture,
            // keeps the whole set as floats, since a normalized integer cannot hold it.
            const bool unit = std::all_of(uv.begin(), uv.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
            if (unit) {
                std::vector<std::uint16_t> q(uv.size());
                for (size_t i = 0; i < uv.size(); ++i) q[i] = static_cast<std::uint16_t>(std::lround(uv[i] * 65535.0f));
                attrs["TEXCOORD_0"] = accessor(compressedView(q.data(), m, 4, "ATTRIBUTES", kArrayBuffer), kUShort, m, "VEC2", true);
            } else {
                attrs["TEXCOORD_0"] = accessor(compressedView(uv.data(), m, 8, "ATTRIBUTES", kArrayBuffer), kFloat, m, "VEC2");
            }
        }
        if (!p.colors.empty()) {
            // Filled with 255 so that the fourth component, which the loop below doesn't touch, is
            // full alpha.
            std::vector<std::uint8_t> q(m * 4, 255);
            // Maps the packed triples onto groups of four: i = 4 goes to 4 / 3 * 4 + 4 % 3 = 5,
            // the green of vertex 1.
            for (size_t i = 0; i < m * 3; ++i) q[i / 3 * 4 + i % 3] = static_cast<std::uint8_t>(std::lround(std::clamp(p.colors[i], 0.0f, 1.0f) * 255.0f));
            attrs["COLOR_0"] = accessor(compressedView(q.data(), m, 4, "ATTRIBUTES", kArrayBuffer), 5121, m, "VEC4", true);
        }
        if (!p.ages.empty()) {
            const bool unit = std::all_of(p.ages.begin(), p.ages.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
            if (unit) {
                // Two values per vertex with the second left at 0, because a single 16-bit age
                // would make a stride of 2.
                std::vector<std::uint16_t> q(m * 2, 0);
                for (size_t i = 0; i < m; ++i) q[i * 2] = static_cast<std::uint16_t>(std::lround(p.ages[i] * 65535.0f));
                attrs["_AGE"] = accessor(compressedView(q.data(), m, 4, "ATTRIBUTES", kArrayBuffer), kUShort, m, "SCALAR", true);
            } else {
                attrs["_AGE"] = accessor(compressedView(p.ages.data(), m, 4, "ATTRIBUTES", kArrayBuffer), kFloat, m, "SCALAR");
            }
        }
        int idx;
        // Counts the vertices left after dropping unused ones, so a mesh with more source vertices
        // can still get 16-bit indices.
        if (m <= 65535) {
            std::vector<std::uint16_t> s16(p.indices.begin(), p.indices.end());
            idx = accessor(compressedView(s16.data(), s16.size(), 2, lines ? "INDICES" : "TRIANGLES", kElementBuffer), kUShort, s16.size(), "SCALAR");
        } else {
            idx = accessor(compressedView(p.indices.data(), p.indices.size(), 4, lines ? "INDICES" : "TRIANGLES", kElementBuffer), kUInt, p.indices.size(), "SCALAR");
        }
        json prim = {{"attributes", attrs}, {"indices", idx}, {"material", material}};
        // Mode 1 is glTF's line list; without the property a reader assumes triangles.
        if (lines) prim["mode"] = 1;
        return prim;
    }

    size_t fallbackBytes() const { return fallback_; }

    json primitive(const MeshPrimitive& p, bool lines, int material, const float* box) {
        // `box` matters here alone: uncompressed positions stay floats in mesh space, and the
        // caller then passes null.
        if (opt_.compress) return compressedPrimitive(p, lines, material, box);
        // The scene's arrays go into the buffer as they stand; the flipped coordinates are copies.
        json attrs = json::object();
        attrs["POSITION"] = floats(p.positions, 3, "VEC3", true, true);
        if (!lines && !p.normals.empty()) attrs["NORMAL"] = floats(p.normals, 3, "VEC3", false, true);
        // The flipped array is a temporary, so it is copied into the buffer and not borrowed like
        // the others.
        if (!p.uvs.empty()) attrs["TEXCOORD_0"] = floats(flipV(p.uvs), 2, "VEC2", false);
        if (!p.colors.empty()) attrs["COLOR_0"] = floats(p.colors, 3, "VEC3", false, true);
        if (!p.ages.empty()) attrs["_AGE"] = floats(p.ages, 1, "SCALAR", false, true);
        json prim = {{"attributes", attrs}, {"indices", indices(p.indices, p.vertexCount())}, {"material", material}};
        if (lines) prim["mode"] = 1;
        return prim;
    }

    // The host's texture origin is the bottom left, glTF's the top left.
    static std::vector<float> flipV(const std::vector<float>& uv) {
        std::vector<float> out(uv);
        for (size_t i = 1; i < out.size(); i += 2) out[i] = 1.0f - out[i];
        return out;
    }

    // Held by reference, so the options must outlive the builder.
    const GltfOptions& opt_;

private:
    // Size of the decoded data that buffer 1 stands for. It takes up no bytes in the output.
    size_t fallback_ = 0;
};

// Column-major 4x4 of a row-vector transform.
std::vector<float> columnMajor(const Matrix3& m) {
    // The rows of a row-vector matrix are the columns of glTF's column-vector one, so writing them
    // in turn already gives column-major order, with the translation in elements 12 to 14.
    return {m[0].x, m[0].y, m[0].z, 0.0f, m[1].x, m[1].y, m[1].z, 0.0f,
            m[2].x, m[2].y, m[2].z, 0.0f, m[3].x, m[3].y, m[3].z, 1.0f};
}

// The rotation is a quaternion in the order x, y, z, w, as glTF stores it.
struct Trs {
    float t[3], r[4], s[3];
};

// Translation, rotation and scale of a transform without shear or mirroring; false otherwise.
bool decompose(const Matrix3& m, Trs& out) {
    const Point3 rows[3] = {m[0], m[1], m[2]};
    float s[3];
    for (int i = 0; i < 3; ++i) s[i] = Length(rows[i]);
    // Written as a negated test so that a NaN length is refused along with a zero one.
    if (!(s[0] > 0.0f && s[1] > 0.0f && s[2] > 0.0f)) return false;
    const Point3 x = rows[0] / s[0], y = rows[1] / s[1], z = rows[2] / s[2];
    // A left-handed set of axes is a mirroring, which a quaternion with positive scales cannot
    // express.
    if (DotProd(CrossProd(x, y), z) < 0.0f) return false;
    if (std::fabs(DotProd(x, y)) > 1e-3f || std::fabs(DotProd(y, z)) > 1e-3f || std::fabs(DotProd(x, z)) > 1e-3f)
        return false;
    // The rotation as column vectors: column i is row i of the row-vector matrix.
    const double r00 = x.x, r10 = x.y, r20 = x.z, r01 = y.x, r11 = y.y, r21 = y.z, r02 = z.x, r12 = z.y, r22 = z.z;
    double qw, qx, qy, qz;
    // The four cases divide by the largest quaternion component, so the divisor stays well away
    // from zero. A half turn about x has r00 = 1, r11 = r22 = -1 and a trace of -1; the second
    // case gives k = 4, qx = 1 and zeros elsewhere.
    const double tr = r00 + r11 + r22;
    if (tr > 0.0) {
        const double k = std::sqrt(tr + 1.0) * 2.0;
        qw = 0.25 * k, qx = (r21 - r12) / k, qy = (r02 - r20) / k, qz = (r10 - r01) / k;
    } else if (r00 > r11 && r00 > r22) {
        const double k = std::sqrt(1.0 + r00 - r11 - r22) * 2.0;
        qw = (r21 - r12) / k, qx = 0.25 * k, qy = (r01 + r10) / k, qz = (r02 + r20) / k;
    } else if (r11 > r22) {
        const double k = std::sqrt(1.0 + r11 - r00 - r22) * 2.0;
        qw = (r02 - r20) / k, qx = (r01 + r10) / k, qy = 0.25 * k, qz = (r12 + r21) / k;
    } else {
        const double k = std::sqrt(1.0 + r22 - r00 - r11) * 2.0;
        qw = (r10 - r01) / k, qx = (r02 + r20) / k, qy = (r12 + r21) / k, qz = 0.25 * k;
    }
    // The shear test lets axes through that are slightly off square, so the result is brought back
    // to unit length.
    const double len = std::sqrt(qw * qw + qx * qx + qy * qy + qz * qz);
    out = Trs{{m[3].x, m[3].y, m[3].z},
              {static_cast<float>(qx / len), static_cast<float>(qy / len), static_cast<float>(qz / len),
               static_cast<float>(qw / len)},
              {s[0], s[1], s[2]}};
    return true;
}

} // namespace

// Throws AppError when closing a buffer or GLB stream reports an error.
int writeGltf(const ExportScene& scene, const GltfOptions& options, const std::string& path, const std::string& binPath,
              const std::string& binUri) {
    GltfBuilder b(options);
    json& doc = b.doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "Tendrilla"}};

    // Materials, with the texture images inside the buffer.
    for (const ExportMaterial& m : scene.materials) {
        json mat = {{"name", m.name}};
        json pbr = {{"baseColorFactor", {m.diffuse.r, m.diffuse.g, m.diffuse.b, 1.0f}},
                    {"metallicFactor", 0.0f},
                    {"roughnessFactor", 0.9f}};
        // An empty result means the material gets its plain colour and no texture.
        std::vector<unsigned char> png = scene.texturePng(m);
        if (!png.empty()) {
            // Created with the first texture and shared by the later ones, which is why each
            // texture names sampler 0.
            if (!doc.contains("samplers")) doc["samplers"] = json::array({{{"magFilter", 9729}, {"minFilter", 9987}}});
            doc["images"].push_back({{"bufferView", b.view(png.data(), png.size(), 0)}, {"mimeType", "image/png"}});
            doc["textures"].push_back({{"sampler", 0}, {"source", doc["images"].size() - 1}});
            pbr["baseColorTexture"] = {{"index", doc["textures"].size() - 1}};
        }
        mat["pbrMetallicRoughness"] = pbr;
        // Cut-out materials drop texels with alpha below 0.5 instead of blending, and show from
        // both sides.
        if (m.cutout) {
            mat["alphaMode"] = "MASK";
            mat["alphaCutoff"] = 0.5f;
            mat["doubleSided"] = true;
        }
        doc["materials"].push_back(mat);
    }

    // Nodes that show each mesh: instanced meshes keep float positions when compressed.
    std::map<unsigned, size_t> users;
    for (const ExportNode& n : scene.nodes) ++users[n.mesh];

    // Meshes a node shows, written once they are first needed; with quantized positions, the
    // transform from the 16-bit grid back to the mesh's box.
    struct Written {
        int index;
        Matrix3 dequantize;
    };
    std::map<unsigned, Written> meshIndex;
    // The first call for a mesh decides its form and later calls get the stored result. This holds
    // together because all nodes of a mesh take the same branch below, instanced or plain.
    auto meshOf = [&](unsigned id, bool instanced) {
        auto it = meshIndex.find(id);
        if (it != meshIndex.end()) return it->second;
        const ExportMesh& em = scene.meshes[id];
        // One box over all primitives of the mesh, because a single node transform has to scale
        // them all back.
        float box[6] = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        for (const MeshPrimitive& p : em.primitives)
            for (size_t i = 0; i < p.positions.size(); ++i) {
                box[i % 3] = std::min(box[i % 3], p.positions[i]);
                box[3 + i % 3] = std::max(box[3 + i % 3], p.positions[i]);
            }
        const bool quantize = options.compress && !instanced;
        Matrix3 dq(TRUE);
        if (quantize) {
            Point3 s;
            // The size of one grid step, or 1 on a flat axis so that the matrix stays invertible.
            for (int c = 0; c < 3; ++c) (&s.x)[c] = box[3 + c] > box[c] ? (box[3 + c] - box[c]) / kPositionSteps : 1.0f;
            dq = ScaleMatrix(s);
            dq.SetTrans(Point3(box[0], box[1], box[2]));
        }
        json prims = json::array();
        for (const MeshPrimitive& p : em.primitives)
            prims.push_back(b.primitive(p, em.lines, static_cast<int>(em.material), quantize ? box : nullptr));
        doc["meshes"].push_back({{"name", em.name}, {"primitives", prims}});
        return meshIndex[id] = Written{static_cast<int>(doc["meshes"].size()) - 1, dq};
    };

    // Nodes that show the same mesh, in the order they come.
    std::vector<unsigned> order;
    std::map<unsigned, std::vector<const ExportNode*>> byMesh;
    for (const ExportNode& n : scene.nodes) {
        auto& list = byMesh[n.mesh];
        if (list.empty()) order.push_back(n.mesh);
        list.push_back(&n);
    }
    json roots = json::array();
    // Scene node to document node; -1 remains for nodes that were merged into an instanced one.
    std::vector<int> nodeIndex(scene.nodes.size(), -1);
    size_t nodesDone = 0;
    auto plainNode = [&](const ExportNode& n) {
        if (options.progress) options.progress(static_cast<double>(nodesDone++) / static_cast<double>(scene.nodes.size()));
        // The index comes from the node's address, so `n` must be an element of scene.nodes and
        // not a copy. The document index is taken before the push and is therefore the place the
        // node is about to get.
        nodeIndex[static_cast<size_t>(&n - scene.nodes.data())] = static_cast<int>(doc["nodes"].size());
        const Written w = meshOf(n.mesh, false);
        // Transforms here apply from left to right: first from the grid to mesh space, then the
        // node's own placement.
        const Matrix3 tm = w.dequantize * n.tm;
        json node = {{"name", n.name}, {"mesh", w.index}};
        if (!tm.IsIdentity()) node["matrix"] = columnMajor(tm);
        doc["nodes"].push_back(node);
        roots.push_back(doc["nodes"].size() - 1);
    };
    for (unsigned id : order) {
        const auto& list = byMesh[id];
        std::vector<Trs> trs;
        // All or nothing per mesh: if one of three nodes is mirrored or sheared, all three are
        // written as plain nodes.
        bool instanced = options.gpuInstancing && list.size() > 1 && !scene.meshes[id].lines;
        for (size_t i = 0; instanced && i < list.size(); ++i) {
            Trs t;
            if (decompose(list[i]->tm, t)) trs.push_back(t);
            else instanced = false;
        }
        if (!instanced) {
            for (const ExportNode* n : list) plainNode(*n);
            continue;
        }
        std::vector<float> t, r, s;
        for (const Trs& x : trs) {
            t.insert(t.end(), x.t, x.t + 3);
            r.insert(r.end(), x.r, x.r + 4);
            s.insert(s.end(), x.s, x.s + 3);
        }
        json attrs;
        const size_t k = trs.size();
        if (options.compress) {
            // Instance attributes are not vertex data: no buffer target. Rotations as 16-bit
            // quaternions through meshopt's quaternion filter.
            std::vector<std::int16_t> q(k * 4);
            meshopt_encodeFilterQuat(q.data(), k, 8, 16, r.data());
            attrs = {{"TRANSLATION", b.accessor(b.compressedView(t.data(), k, 12, "ATTRIBUTES", 0), kFloat, k, "VEC3")},
                     {"ROTATION", b.accessor(b.compressedView(q.data(), k, 8, "ATTRIBUTES", 0, "QUATERNION"), 5122, k, "VEC4", true)},
                     {"SCALE", b.accessor(b.compressedView(s.data(), k, 12, "ATTRIBUTES", 0), kFloat, k, "VEC3")}};
        } else {
            attrs = {{"TRANSLATION", b.floats(t, 3, "VEC3", false)}, {"ROTATION", b.floats(r, 4, "VEC4", false)},
                     {"SCALE", b.floats(s, 3, "VEC3", false)}};
            // The float writer marks its views as vertex data, so the target is removed again by
            // following accessor to view.
            for (const char* key : {"TRANSLATION", "ROTATION", "SCALE"})
                doc["bufferViews"][doc["accessors"][attrs[key].get<size_t>()]["bufferView"].get<size_t>()].erase("target");
        }
        // Listed as used but not required, so a reader without it may still open the file.
        b.useExtension("EXT_mesh_gpu_instancing", false);
        nodesDone += list.size();
        if (options.progress) options.progress(static_cast<double>(nodesDone) / static_cast<double>(scene.nodes.size()));
        // The node has no matrix: the full placement is in the instance attributes, and the mesh
        // was written with float positions that need no scaling back.
        doc["nodes"].push_back({{"name", scene.meshes[id].name + "_instances"},
                                {"mesh", meshOf(id, true).index},
                                {"extensions", {{"EXT_mesh_gpu_instancing", {{"attributes", attrs}}}}}});
        roots.push_back(doc["nodes"].size() - 1);
    }
    // Runs after the node loop, because it needs the final mesh and node indices, and before the
    // buffer size is taken, because it appends data. Its floats are copied into the buffer.
    if (options.animation)
        writeGrowthAnimation(*options.animation, doc, [&](unsigned id) { return meshIndex.at(id).index; }, nodeIndex,
                             [&](const std::vector<float>& v, int comps, const char* type, bool bounds) { return b.floats(v, comps, type, bounds); });
    doc["scenes"] = json::array({{{"nodes", roots}}});
    doc["scene"] = 0;
    // Pads the end as well, since GLB chunk lengths must be multiples of four. It has to come
    // before binSize is written into the JSON or a header.
    b.align();
    json fallback;
    if (b.fallbackBytes() > 0)
        fallback = {{"byteLength", b.fallbackBytes()}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
    if (!b.used.empty()) doc["extensionsUsed"] = b.used;
    if (!b.required.empty()) doc["extensionsRequired"] = b.required;

    if (options.binary) {
        // Without a URI the first buffer means the GLB's binary chunk. The fallback has to come
        // second, as the compressed views name it as buffer 1.
        doc["buffers"] = json::array({{{"byteLength", b.binSize}}});
        if (!fallback.is_null()) doc["buffers"].push_back(fallback);
        std::string text = doc.dump();
        while (text.size() % 4) text.push_back(' ');
        // File header of 12 bytes plus 8 for each chunk's header: 1000 bytes of JSON and 400 of
        // data make 12 + 8 + 1000 + 8 + 400 = 1428.
        const std::uint32_t total = static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + b.binSize);
        const std::uint32_t header[3] = {0x46546C67u, 2u, total};
        const std::uint32_t jsonChunk[2] = {static_cast<std::uint32_t>(text.size()), 0x4E4F534Au};
        const std::uint32_t binChunk[2] = {static_cast<std::uint32_t>(b.binSize), 0x004E4942u};
        // One checked stream: its error names the file and the cause (a full disk, a size limit).
        CheckedWriteStream f(path);
        f.Write(header, 4, 3);
        f.Write(jsonChunk, 4, 2);
        f.Write(text.data(), 1, text.size());
        f.Write(binChunk, 4, 2);
        b.writeBin(f);
        if (!f.close()) throw AppError(f.error());
    } else {
        doc["buffers"] = json::array({{{"byteLength", b.binSize}, {"uri", binUri}}});
        if (!fallback.is_null()) doc["buffers"].push_back(fallback);
        {
            // The buffer goes first, so if it fails the exception leaves before the JSON that
            // refers to it is written.
            CheckedWriteStream f(binPath);
            b.writeBin(f);
            if (!f.close()) throw AppError(f.error());
        }
        std::string text = doc.dump(1);
        writeFileChecked(path, text.data(), text.size());
    }
    // Counts document nodes, so a hundred instances merged into one node count as 1.
    return static_cast<int>(doc["nodes"].size());
}
