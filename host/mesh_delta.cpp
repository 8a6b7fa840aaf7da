/*
 * Queues attached meshes in arrays of their own, then appends the whole queue to a target mesh.
 * AttachMesh stores indices relative to the queue, and Apply shifts them by the target's sizes.
 * Throughout, each queued channel holds one texture face per queued face, with fillFaces padding
 * whatever an attachment lacks. Apply handles channels and colours before the mesh faces, since it
 * needs the old face count, and then empties the queue for reuse.
 */
#include "mesh_delta.h"
#include <utility>

namespace {

const UVVert kZeroUV(0.0f, 0.0f, 0.0f);
const VertColor kWhite(1.0f, 1.0f, 1.0f);

// Colours count only when there is exactly one colour face per mesh face; otherwise the mesh is
// treated as having none.
bool hasVertexColours(const Mesh& m) { return !m.vertCol.empty() && m.vcFace.size() == m.faces.size(); }

// The flip swaps the same two corners as AttachMesh does for vertices, so texture corners stay
// with their vertices. (0,1,2) with base 10 becomes (10,12,11).
TVFace offset(const TVFace& t, DWORD base, bool flip) {
    return flip ? TVFace(t.t[0] + base, t.t[2] + base, t.t[1] + base) : TVFace(t.t[0] + base, t.t[1] + base, t.t[2] + base);
}

// Appends the queued texture faces to a channel that already covers the old faces. No reserve:
// the mesh grows by many small appends, and exact reservations would copy it every time.
void appendChannel(std::vector<UVVert>& tv, std::vector<TVFace>& tf, const std::vector<UVVert>& addV,
                   const std::vector<TVFace>& addF) {
    // Must be read before the insert, as the new faces index from the old end.
    const DWORD base = static_cast<DWORD>(tv.size());
    tv.insert(tv.end(), addV.begin(), addV.end());
    for (const TVFace& t : addF) tf.push_back(offset(t, base, false));
}

} // namespace

void MeshDelta::InitToMesh(const Mesh& m) {
    ClearAllOps();
    baseVerts_ = m.getNumVerts();
    baseFaces_ = m.getNumFaces();
}

void MeshDelta::ClearAllOps() {
    verts_.clear();
    faces_.clear();
    channels_.clear();
    colours_ = false;
    vertCol_.clear();
    vcFace_.clear();
}

// Pads tf up to the given face count, all new faces sharing one added vertex. With 3 vertices, 2
// faces and a count of 5, vertex 3 is added and faces 2 to 4 become (3,3,3). Nothing is added when
// tf is already long enough.
void MeshDelta::fillFaces(std::vector<UVVert>& tv, std::vector<TVFace>& tf, size_t faces, const UVVert& value) {
    if (tf.size() >= faces) return;
    const DWORD z = static_cast<DWORD>(tv.size());
    tv.push_back(value);
    tf.resize(faces, TVFace(z, z, z));
}

// The returned reference lasts only until another channel is added, since the push_back may move
// them all.
MeshDelta::Channel& MeshDelta::channel(int ch, size_t facesBefore) {
    for (Channel& c : channels_)
        if (c.ch == ch) return c;
    channels_.push_back(Channel{ch, {}, {}});
    Channel& c = channels_.back();
    // Faces queued before this channel showed up had none.
    fillFaces(c.tv, c.tf, facesBefore, kZeroUV);
    return c;
}

void MeshDelta::AttachMesh(Mesh&, const Mesh& add, const Matrix3& tm, int matOffset) {
    // Both bases are taken before anything is appended, so they mark where this attachment starts.
    const DWORD vBase = static_cast<DWORD>(verts_.size());
    const size_t fBase = faces_.size();
    // A negative determinant means the transform mirrors, which would turn the faces inside out.
    const bool flip = tm.Determinant() < 0.0f;
    const size_t nf = add.faces.size();

    for (const Point3& p : add.verts) verts_.push_back(p * tm);

    for (const Face& f : add.faces) {
        Face g = f;
        if (flip) {
            // Corners 0, 2, 1: the edges come in reverse, each keeping its visibility.
            g.setVerts(f.v[0], f.v[2], f.v[1]);
            // Corners a, b, c have edges ab, bc, ca; in the order a, c, b they are ac, cb, ba,
            // which are old edges 2, 1, 0.
            g.setEdgeVisFlags(f.getEdgeVis(2), f.getEdgeVis(1), f.getEdgeVis(0));
        }
        for (DWORD& v : g.v) v += vBase;
        // The sum wraps at 16 bits: 65535 + 1 gives 0, and ID 5 with offset -2 gives 3.
        g.setMatID(static_cast<MtlID>((static_cast<unsigned>(f.getMatID()) + static_cast<unsigned>(matOffset)) & 0xffffu));
        faces_.push_back(g);
    }

    for (int ch = -NUM_HIDDENMAPS; ch < add.getNumMaps(); ++ch) {
        if (!add.mapSupport(ch)) continue;
        const MeshMap& src = add.Map(ch);
        Channel& c = channel(ch, fBase);
        // Read after channel(), which may already have added a zero vertex for earlier faces.
        DWORD tBase = static_cast<DWORD>(c.tv.size());
        c.tv.insert(c.tv.end(), src.tv.begin(), src.tv.end());
        if (src.tv.empty() && nf > 0) c.tv.push_back(kZeroUV); // a channel without vertices maps to zero
        for (size_t i = 0; i < nf; ++i)
            c.tf.push_back(src.tv.empty() || i >= src.tf.size() ? TVFace(tBase, tBase, tBase) : offset(src.tf[i], tBase, flip));
    }
    // Channels queued earlier but absent from this mesh are padded here; those just filled are
    // left as they are.
    for (Channel& c : channels_) fillFaces(c.tv, c.tf, faces_.size(), kZeroUV);

    if (hasVertexColours(add)) {
        if (!colours_) {
            colours_ = true;
            // Faces queued before the first coloured mesh turn white, so colour faces line up with
            // queued faces.
            fillFaces(vertCol_, vcFace_, fBase, kWhite);
        }
        // Taken after the fill above, which may have added the white entry.
        const DWORD cBase = static_cast<DWORD>(vertCol_.size());
        vertCol_.insert(vertCol_.end(), add.vertCol.begin(), add.vertCol.end());
        for (const TVFace& t : add.vcFace) vcFace_.push_back(offset(t, cBase, flip));
    } else if (colours_) {
        fillFaces(vertCol_, vcFace_, faces_.size(), kWhite);
    }
}

void MeshDelta::Apply(Mesh& mesh) {
    if (verts_.empty() && faces_.empty()) {
        ClearAllOps();
        return;
    }
    const DWORD nv0 = static_cast<DWORD>(mesh.verts.size());
    const size_t nf0 = mesh.faces.size();

    // Channels the mesh uses but nothing queued has: the new faces map to zero.
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.getNumMaps(); ++ch) {
        if (!mesh.mapSupport(ch)) continue;
        bool queued = false;
        for (const Channel& c : channels_) queued = queued || c.ch == ch;
        if (queued) continue;
        MeshMap& mm = mesh.Map(ch);
        // Forces exactly one entry per old face, so that appended entries land on the indices of
        // the new faces.
        mm.tf.resize(nf0);
        fillFaces(mm.tv, mm.tf, nf0 + faces_.size(), kZeroUV);
    }
    for (const Channel& c : channels_) {
        if (!mesh.mapSupport(c.ch)) {
            mesh.setMapSupport(c.ch);
            if (!mesh.mapSupport(c.ch)) continue; // a channel the host cannot hold
            // Fetched only after setMapSupport, which may have moved the channels. The faces it
            // created point at vertex 0 of an empty list, so they are rebuilt with a real zero
            // vertex.
            MeshMap& fresh = mesh.Map(c.ch);
            // The old faces had no such channel: they map to zero.
            fresh.tv.clear();
            fresh.tf.clear();
            fillFaces(fresh.tv, fresh.tf, nf0, kZeroUV);
        }
        MeshMap& mm = mesh.Map(c.ch);
        mm.tf.resize(nf0);
        appendChannel(mm.tv, mm.tf, c.tv, c.tf);
    }

    // Must run before the new faces are added, because the test compares colour faces with the
    // mesh's current face count.
    const bool meshColours = hasVertexColours(mesh);
    if (colours_) {
        if (!meshColours) {
            mesh.vertCol.clear();
            mesh.vcFace.clear();
            fillFaces(mesh.vertCol, mesh.vcFace, nf0, kWhite);
        }
        appendChannel(mesh.vertCol, mesh.vcFace, vertCol_, vcFace_);
    } else if (meshColours) {
        fillFaces(mesh.vertCol, mesh.vcFace, nf0 + faces_.size(), kWhite);
    }

    mesh.verts.insert(mesh.verts.end(), verts_.begin(), verts_.end());
    for (Face f : faces_) {
        // Queue indices become mesh indices: with 8 vertices already present, queued vertex 0 is
        // vertex 8.
        for (DWORD& v : f.v) v += nv0;
        mesh.faces.push_back(f);
    }
    mesh.InvalidateGeomCache();
    // The counts move on to the grown mesh, so the same delta can take further attachments.
    baseVerts_ = mesh.getNumVerts();
    baseFaces_ = mesh.getNumFaces();
    ClearAllOps();
}
