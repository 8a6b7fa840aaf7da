/*
 * Converts between triangle and polygon meshes and implements the editable poly on top of both.
 * PolyObject::SetFromTri only stores a triangle copy; the first GetMesh turns it into polygons and
 * drops it. Until then toTriangles uses TriThroughPoly, and afterwards MNMesh::OutToTri. The two
 * routes must give the same mesh, so a change to what SetFromTri or OutToTri keeps has to be made
 * in TriThroughPoly too.
 */
#include "poly_object.h"
#include <algorithm>

int MNMesh::NewVert(const Point3& p) {
    v.push_back(p);
    return numv() - 1;
}

int MNMesh::NewFace(const std::vector<int>& corners, DWORD smGroup, MtlID material) {
    MNFace face;
    face.vtx = corners;
    face.edgeVis.assign(corners.size(), true);
    face.smGroup = smGroup;
    face.material = material;
    f.push_back(std::move(face));
    return numf() - 1;
}

void MNMesh::Clear() {
    v.clear();
    f.clear();
    maps.clear();
    hasVertexColors = false;
    vertexColors = MNMap();
}

static MNMap mapFromTri(const std::vector<UVVert>& tv, const std::vector<TVFace>& tf) {
    MNMap m;
    m.v = tv;
    m.f.reserve(tf.size());
    for (const TVFace& t : tf)
        m.f.push_back(SmallList<int, 4>{static_cast<int>(t.t[0]), static_cast<int>(t.t[1]), static_cast<int>(t.t[2])});
    return m;
}

void MNMesh::SetFromTri(const Mesh& mesh) {
    Clear();
    v = mesh.verts;
    f.reserve(mesh.faces.size());
    for (const Face& t : mesh.faces) {
        MNFace face;
        face.vtx = {static_cast<int>(t.v[0]), static_cast<int>(t.v[1]), static_cast<int>(t.v[2])};
        // Only EDGE_VIS becomes true; any other edge state is stored as false.
        face.edgeVis = {t.getEdgeVis(0) == EDGE_VIS, t.getEdgeVis(1) == EDGE_VIS, t.getEdgeVis(2) == EDGE_VIS};
        face.smGroup = t.smGroup;
        face.material = t.getMatID();
        f.push_back(std::move(face));
    }
    // Hidden channels have negative numbers, so the loop starts below zero. Channels without
    // support get no entry in maps.
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.getNumMaps(); ++ch)
        if (mesh.mapSupport(ch)) maps[ch] = mapFromTri(mesh.Map(ch).tv, mesh.Map(ch).tf);
    if (!mesh.vcFace.empty()) {
        hasVertexColors = true;
        vertexColors = mapFromTri(mesh.vertCol, mesh.vcFace);
    }
}

// Corner indices of the fan triangles of one polygon's map face; a map face with a different
// corner count than its polygon gives index 0 for the missing corners.
static void fanMapFaces(const MNMap& m, int polygon, int deg, std::vector<TVFace>& out) {
    // A polygon past the end of the map's face list still gets its triangles, with index 0 at all
    // corners, so map faces stay parallel to mesh faces.
    const SmallList<int, 4>* mf = polygon < static_cast<int>(m.f.size()) ? &m.f[static_cast<size_t>(polygon)] : nullptr;
    auto corner = [&](int k) -> DWORD {
        if (!mf || k >= static_cast<int>(mf->size())) return 0;
        return static_cast<DWORD>((*mf)[static_cast<size_t>(k)]);
    };
    // The count follows the polygon, not the map face. A five-sided polygon with a three-corner
    // map face (a, b, c) gives (a, b, c), (a, c, 0) and (a, 0, 0).
    for (int i = 1; i + 1 < deg; ++i) out.emplace_back(corner(0), corner(i), corner(i + 1));
}

void MNMesh::OutToTri(Mesh& mesh) const {
    mesh.FreeAll();
    mesh.verts = v;
    size_t triCount = 0;
    // The test also guards the cast: a one-corner face would add -1, which is huge as a size_t.
    for (const MNFace& face : f)
        if (face.deg() >= 3) triCount += static_cast<size_t>(face.deg() - 2);
    mesh.faces.reserve(triCount);
    for (const MNFace& face : f) {
        const int deg = face.deg();
        auto vis = [&](int edge) { return edge < static_cast<int>(face.edgeVis.size()) ? face.edgeVis[static_cast<size_t>(edge)] : true; };
        for (int i = 1; i + 1 < deg; ++i) {
            Face t;
            t.setVerts(static_cast<DWORD>(face.vtx[0]), static_cast<DWORD>(face.vtx[static_cast<size_t>(i)]),
                       static_cast<DWORD>(face.vtx[static_cast<size_t>(i + 1)]));
            // The first edge of a fan triangle lies on the polygon only in the first triangle, and
            // the last edge only in the last one. A quad gives the flags (vis(0), vis(1), false)
            // and (false, vis(2), vis(3)).
            t.setEdgeVisFlags(i == 1 && vis(0), vis(i), i + 2 == deg && vis(deg - 1));
            t.setSmGroup(face.smGroup);
            t.setMatID(face.material);
            mesh.faces.push_back(t);
        }
    }
    for (const auto& [ch, m] : maps) {
        mesh.setMapSupport(ch, TRUE);
        MeshMap& out = mesh.Map(ch);
        out.tv = m.v;
        out.tf.clear();
        out.tf.reserve(triCount);
        for (int p = 0; p < numf(); ++p) fanMapFaces(m, p, f[static_cast<size_t>(p)].deg(), out.tf);
    }
    if (hasVertexColors) {
        mesh.vertCol = vertexColors.v;
        mesh.vcFace.reserve(triCount);
        for (int p = 0; p < numf(); ++p) fanMapFaces(vertexColors, p, f[static_cast<size_t>(p)].deg(), mesh.vcFace);
    }
    mesh.InvalidateGeomCache();
}

void TriThroughPoly(const Mesh& in, Mesh& out) {
    // out is emptied before in is read, so the two must be different meshes.
    out.FreeAll();
    out.verts = in.verts;
    // Each triangle is one polygon and comes back as itself, with only the flags a polygon keeps.
    out.faces.resize(in.faces.size());
    for (size_t i = 0; i < in.faces.size(); ++i) {
        const Face& f = in.faces[i];
        Face& t = out.faces[i];
        t.setVerts(f.v[0], f.v[1], f.v[2]);
        t.setEdgeVisFlags(f.getEdgeVis(0) == EDGE_VIS, f.getEdgeVis(1) == EDGE_VIS, f.getEdgeVis(2) == EDGE_VIS);
        t.setSmGroup(f.smGroup);
        t.setMatID(f.getMatID());
    }
    // Map and colour faces follow the polygons: one each, missing ones all corners 0.
    auto perFace = [&](const std::vector<TVFace>& from, std::vector<TVFace>& to) {
        to.assign(in.faces.size(), TVFace());
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), to.size())), to.begin());
    };
    for (int ch = -NUM_HIDDENMAPS; ch < in.getNumMaps(); ++ch) {
        if (!in.mapSupport(ch)) continue;
        out.setMapSupport(ch, TRUE);
        out.Map(ch).tv = in.Map(ch).tv;
        perFace(in.Map(ch).tf, out.Map(ch).tf);
    }
    if (!in.vcFace.empty()) {
        out.vertCol = in.vertCol;
        perFace(in.vcFace, out.vcFace);
    }
    out.InvalidateGeomCache();
}

void PolyObject::SetFromTri(const Mesh& mesh) {
    // Old polygons go at once; while tri_ is set, it alone holds the shape.
    mm_.Clear();
    tri_ = std::make_unique<Mesh>(mesh.CopyWithoutNormals());
}

MNMesh& PolyObject::GetMesh() {
    // Dropping tri_ matters: callers may edit mm_ through the returned reference, and toTriangles
    // would ignore those edits as long as tri_ existed.
    if (tri_) {
        mm_.SetFromTri(*tri_);
        tri_.reset();
    }
    return mm_;
}

int PolyObject::CanConvertToType(Class_ID obtype) { return obtype == polyObjectClassID || obtype == triObjectClassID; }

Object* PolyObject::ConvertToType(TimeValue, Class_ID obtype) {
    // Asking for the poly type gives this very object, while the triangle type gives a new one, so
    // a caller must compare pointers before deleting the result.
    if (obtype == polyObjectClassID) return this;
    if (obtype == triObjectClassID) {
        TriObject* tri = CreateNewTriObject();
        toTriangles(tri->mesh);
        return tri;
    }
    return nullptr;
}

void PolyObject::toTriangles(Mesh& out) const {
    if (tri_)
        TriThroughPoly(*tri_, out);
    else
        mm_.OutToTri(out);
}

Mesh* PolyObject::GetRenderMesh(TimeValue) {
    // The next call overwrites the mesh behind the returned pointer, which belongs to this object.
    toTriangles(renderMesh_);
    return &renderMesh_;
}

Object* PolyObject::Clone() {
    auto* p = new PolyObject;
    p->mm_ = mm_;
    // A poly whose polygons are not made yet stays that way in the clone, with its own copy of the
    // triangles. renderMesh_ is not copied, as it is refilled on request.
    if (tri_) p->tri_ = std::make_unique<Mesh>(*tri_);
    return p;
}

PolyObject* CreateEditablePolyObject() { return new PolyObject; }

namespace {
// The variable exists so that its initialiser registers the factory during static initialisation.
const bool g_registered = [] {
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, polyObjectClassID, [] { return static_cast<Object*>(new PolyObject); });
    return true;
}();
} // namespace
