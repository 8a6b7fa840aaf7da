#include "mesh.h"
#include "max_exceptions.h"

void MeshMap::setNumVerts(int n, BOOL keep) {
    if (!keep) tv.clear();
    tv.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

void MeshMap::setNumFaces(int n, BOOL keep) {
    if (!keep) tf.clear();
    tf.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

void Mesh::setNumVerts(int n, BOOL keep) {
    // Clearing first makes resize build every element anew; with keep, the elements below n
    // survive. A negative n counts as zero.
    if (!keep) verts.clear();
    verts.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

void Mesh::setNumFaces(int n, BOOL keep) {
    if (!keep) faces.clear();
    faces.resize(n < 0 ? 0 : static_cast<size_t>(n));
    // Unused channels are skipped because setMapSupport sizes them when they are turned on.
    for (auto& m : maps_)
        if (m.IsUsed()) m.setNumFaces(n, keep);
    for (auto& m : hidden_)
        if (m.IsUsed()) m.setNumFaces(n, keep);
}

void Mesh::setNumMaps(int ct, BOOL keep) {
    if (ct < 0) ct = 0;
    if (ct > MAX_MESHMAPS) ct = MAX_MESHMAPS;
    if (!keep) maps_.clear();
    maps_.resize(static_cast<size_t>(ct));
}

BOOL Mesh::mapSupport(int mp) const {
    // The range is tested first because Map throws on a bad channel, while this query just answers
    // FALSE.
    if (mp < -NUM_HIDDENMAPS || mp >= getNumMaps()) return FALSE;
    return Map(mp).IsUsed();
}

void Mesh::setMapSupport(int mp, BOOL support) {
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS) return;
    if (mp >= getNumMaps()) {
        if (!support) return;
        // Passing TRUE matters: without keep, every existing channel would be wiped.
        setNumMaps(mp + 1, TRUE);
    }
    MeshMap& m = Map(mp);
    if (support) {
        // A channel already in use keeps its faces. A new one gets faces but no texture vertices,
        // which the caller must supply.
        if (!m.IsUsed()) {
            m.flags |= MESHMAP_USED;
            m.setNumFaces(getNumFaces());
        }
    } else {
        m.Clear();
    }
}

MeshMap& Mesh::Map(int mp) {
    if (mp < 0) {
        if (mp < -NUM_HIDDENMAPS) throw MaxSDK::Util::OutOfRangeException("Invalid map channel");
        // Channel -1 is slot 0 and channel -2 is slot 1.
        return hidden_[-1 - mp];
    }
    if (mp >= getNumMaps()) throw MaxSDK::Util::OutOfRangeException("Invalid map channel");
    return maps_[static_cast<size_t>(mp)];
}

const MeshMap& Mesh::Map(int mp) const { return const_cast<Mesh*>(this)->Map(mp); }

void Mesh::setNumVertCol(int n, BOOL keep) {
    if (!keep) vertCol.clear();
    vertCol.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

void Mesh::setNumVCFaces(int n, BOOL keep, int) {
    if (!keep) vcFace.clear();
    vcFace.resize(n < 0 ? 0 : static_cast<size_t>(n));
}

void Mesh::InvalidateGeomCache() { ++cacheStamp_; }

Box3 Mesh::getBoundingBox(const Matrix3* tm) const {
    Box3 b;
    b.Init();
    // Transforming every vertex gives a tighter box than transforming the corners of the
    // untransformed box.
    for (const auto& v : verts) b += tm ? v * (*tm) : v;
    return b;
}

Mesh Mesh::CopyWithoutNormals() const {
    Mesh m;
    m.verts = verts;
    m.faces = faces;
    m.vertCol = vertCol;
    m.vcFace = vcFace;
    m.maps_ = maps_;
    for (int i = 0; i < NUM_HIDDENMAPS; ++i) m.hidden_[i] = hidden_[i];
    m.cacheStamp_ = cacheStamp_;
    return m;
}

void Mesh::FreeAll() {
    verts.clear();
    faces.clear();
    vertCol.clear();
    vcFace.clear();
    maps_.clear();
    for (auto& m : hidden_) m.Clear();
    InvalidateGeomCache();
    ClearSpecifiedNormals();
}
