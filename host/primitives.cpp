/*
 * Builds the box, plane, sphere and cylinder as polygon meshes from their parameter blocks and
 * offers functions that place them in the scene as nodes. BuildMesh has the class's BuildPoly fill
 * poly, then triangulates that into mesh; conversions to other types copy one of these two
 * results. The node functions refuse a segment count out of range with an exception, while
 * BuildPoly clamps it, so that a value which arrives by another way still gives a valid grid. With
 * positive dimensions the corners run counter-clockwise as seen from the side a face points to.
 */
#include "primitives.h"
#include <algorithm>
#include <cmath>
#include "interface.h"
#include "max_exceptions.h"

namespace {
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;
constexpr int kUVChannel = 1;

// Adds polygons with their texture corners in step, so that map faces stay parallel to faces.
struct PolyWriter {
    MNMesh& m;
    bool uvs;
    // Stays null when mapping is off, so uv() may be called only if uvs is true. The pointer
    // remains good while other channels are added, because std::map does not move its elements.
    MNMap* map = nullptr;
    PolyWriter(MNMesh& mesh, bool withUVs) : m(mesh), uvs(withUVs) {
        if (uvs) map = &m.maps[kUVChannel];
    }
    int uv(float u, float v) {
        map->v.emplace_back(u, v, 0.0f);
        return static_cast<int>(map->v.size()) - 1;
    }
    // tcorners is ignored when mapping is off, so callers can pass computed indices without
    // testing for it.
    void face(const std::vector<int>& corners, const std::vector<int>& tcorners, DWORD sm, MtlID mat) {
        m.NewFace(corners, sm, mat);
        if (uvs) map->f.push_back(tcorners);
    }
};

// An odd number of negative dimensions mirrors the shape; reversing the corners keeps it facing out.
void reverseWinding(MNMesh& m) {
    // The first corner stays in place, so the triangle fan still starts there: (0, 1, 2, 3)
    // becomes (0, 3, 2, 1). The face must have at least one corner. edgeVis is not reordered,
    // which is right only while all edges of a face are equally visible, as NewFace makes them.
    for (MNFace& f : m.f) std::reverse(f.vtx.begin() + 1, f.vtx.end());
    for (auto& [ch, map] : m.maps)
        for (auto& tf : map.f)
            if (tf.size() > 1) std::reverse(tf.begin() + 1, tf.end());
}

// Both ends of the range are allowed. The lower ends also keep the builders from dividing by a
// segment count of zero, provided the ranges start at 1 or more.
int within(int v, SegmentRange r) { return std::clamp(v, r.lo, r.hi); }

void checkSegments(const char* primitive, const char* parameter, int v, SegmentRange r) {
    if (v < r.lo || v > r.hi)
        throw MaxSDK::Util::OutOfRangeException(std::string(primitive) + " " + parameter + " must be " +
                                                std::to_string(r.lo) + " to " + std::to_string(r.hi) + ", got " +
                                                std::to_string(v));
}
} // namespace

SimpleObject2::SimpleObject2() { pblock2.SetOwner(this); }

int SimpleObject2::CanConvertToType(Class_ID obtype) {
    return obtype == ClassID() || obtype == triObjectClassID || obtype == polyObjectClassID;
}

Object* SimpleObject2::ConvertToType(TimeValue, Class_ID obtype) {
    if (obtype == ClassID()) return this;
    if (obtype == triObjectClassID) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = mesh;
        return tri;
    }
    if (obtype == polyObjectClassID) {
        PolyObject* p = CreateEditablePolyObject();
        // A new poly has no triangles waiting, so GetMesh gives its empty polygon mesh directly,
        // and the assignment keeps quads as quads.
        p->GetMesh() = poly;
        return p;
    }
    return nullptr;
}

Object* SimpleObject2::Clone() {
    SimpleObject2* c = NewOfSameClass();
    c->pblock2 = pblock2;
    // The owner is set again after the block is copied, so that the clone's parameters belong to
    // the clone and not to the source.
    c->pblock2.SetOwner(c);
    c->usePhysicalScaleUVs = usePhysicalScaleUVs;
    // The meshes are rebuilt, not copied. The parameters and the texture size flag must both be in
    // place by now, since BuildPoly reads them.
    c->BuildMesh(0);
    return c;
}

void SimpleObject2::BuildMesh(TimeValue) {
    // BuildPoly appends and counts on an empty mesh: the plane and the sphere compute vertex
    // numbers from 0 instead of asking NewVert.
    poly.Clear();
    BuildPoly(poly);
    poly.OutToTri(mesh);
}

// ---- Box

BoxObject::BoxObject() {
    pblock2.Define(box_length, 25.0f);
    pblock2.Define(box_width, 25.0f);
    pblock2.Define(box_height, 25.0f);
    pblock2.Define(box_lsegs, 1);
    pblock2.Define(box_wsegs, 1);
    pblock2.Define(box_hsegs, 1);
    pblock2.Define(box_mapping, 1);
    // Comes after the Define calls because BuildPoly reads those parameters. It is called here and
    // not in the SimpleObject2 constructor, where a virtual call would not yet reach
    // BoxObject::BuildPoly. The other primitives do the same.
    BuildMesh(0);
}

void BoxObject::BuildPoly(MNMesh& out) {
    const float l = pblock2.GetFloat(box_length), w = pblock2.GetFloat(box_width), h = pblock2.GetFloat(box_height);
    const int ls = within(pblock2.GetInt(box_lsegs), kBoxSegments), ws = within(pblock2.GetInt(box_wsegs), kBoxSegments),
              hs = within(pblock2.GetInt(box_hsegs), kBoxSegments);

    // Surface vertices only, bottom level first, then by row along y and column along x.
    std::vector<int> index(static_cast<size_t>((ws + 1) * (ls + 1) * (hs + 1)), -1);
    // i runs fastest, then j, then k. With ws = 2 a row has 3 slots, so slot(1, 2, 0) is number 7.
    // Points inside the box keep -1 and get no vertex: 2 segments each way give 27 slots but 26
    // vertices.
    auto slot = [&](int i, int j, int k) -> int& { return index[static_cast<size_t>((k * (ls + 1) + j) * (ws + 1) + i)]; };
    // The box is centred in x and y but stands on z = 0. A width of 10 in 2 segments puts x at -5,
    // 0 and 5.
    for (int k = 0; k <= hs; ++k)
        for (int j = 0; j <= ls; ++j)
            for (int i = 0; i <= ws; ++i)
                if (i == 0 || i == ws || j == 0 || j == ls || k == 0 || k == hs)
                    slot(i, j, k) = out.NewVert(Point3((static_cast<float>(i) / ws - 0.5f) * w,
                                                       (static_cast<float>(j) / ls - 0.5f) * l,
                                                       static_cast<float>(k) / hs * h));

    // Each side is a grid over (a, b) whose a x b points out of the box.
    struct Side {
        // Cells along a and b; the side has one more grid point than cells in each direction.
        int na, nb;
        float ea, eb; // extents along a and b, for real-world texture sizes
        DWORD sm;
        MtlID mat;
        // Gives the mesh vertex at a grid point. Neighbouring sides reach the same slots along
        // their common edge, so the box has no doubled vertices. The functions hold references to
        // locals and must not outlive this call.
        std::function<int&(int, int)> at;
    };
    // The direction of a decides which way a side faces. On the back, a runs towards -x and b
    // upwards, and their cross product is +y; the front runs a towards +x to get -y. Each side has
    // its own smoothing bit, which keeps the box edges sharp.
    const std::vector<Side> sides = {
        {ls, ws, l, w, 1u << 1, 1, [&](int a, int b) -> int& { return slot(b, a, 0); }},        // bottom
        {ws, ls, w, l, 1u << 2, 0, [&](int a, int b) -> int& { return slot(a, b, hs); }},       // top
        {ws, hs, w, h, 1u << 3, 4, [&](int a, int b) -> int& { return slot(a, 0, b); }},        // front
        {ls, hs, l, h, 1u << 4, 3, [&](int a, int b) -> int& { return slot(ws, a, b); }},       // right
        {ws, hs, w, h, 1u << 5, 5, [&](int a, int b) -> int& { return slot(ws - a, ls, b); }},  // back
        {ls, hs, l, h, 1u << 6, 2, [&](int a, int b) -> int& { return slot(0, ls - a, b); }},   // left
    };
    PolyWriter pw(out, pblock2.GetInt(box_mapping) != 0);
    for (const Side& s : sides) {
        // Unlike mesh vertices, texture vertices are not shared between sides: each side starts
        // its own block here, so that its coordinates begin at 0.
        int tvBase = 0;
        if (pw.uvs) {
            // Extents carry the sign of the dimensions; without fabs a negative width would give
            // negative texture coordinates.
            float su = usePhysicalScaleUVs ? std::fabs(s.ea) : 1.0f, sv = usePhysicalScaleUVs ? std::fabs(s.eb) : 1.0f;
            tvBase = static_cast<int>(pw.map->v.size());
            for (int b = 0; b <= s.nb; ++b)
                for (int a = 0; a <= s.na; ++a)
                    pw.uv(static_cast<float>(a) / s.na * su, static_cast<float>(b) / s.nb * sv);
        }
        // Must match the order of the loops above, with a fastest. With s.na = 2 a row has 3
        // entries, so tv(1, 1) is tvBase + 4.
        auto tv = [&](int a, int b) { return tvBase + b * (s.na + 1) + a; };
        for (int b = 0; b < s.nb; ++b)
            for (int a = 0; a < s.na; ++a)
                pw.face({s.at(a, b), s.at(a + 1, b), s.at(a + 1, b + 1), s.at(a, b + 1)},
                        {tv(a, b), tv(a + 1, b), tv(a + 1, b + 1), tv(a, b + 1)}, s.sm, s.mat);
    }
    // True for one or three negative dimensions. With l and w negative and h positive, the inner
    // test is true and equals l < 0, so nothing is reversed: two mirrorings make a rotation.
    if ((l < 0) != ((w < 0) != (h < 0))) reverseWinding(out);
}

// ---- Plane

PlaneObject::PlaneObject() {
    pblock2.Define(plane_length, 25.0f);
    pblock2.Define(plane_width, 25.0f);
    pblock2.Define(plane_lsegs, 4);
    pblock2.Define(plane_wsegs, 4);
    pblock2.Define(plane_density, 1.0f);
    pblock2.Define(plane_totalsegs, 1);
    pblock2.Define(plane_mapping, 1);
    BuildMesh(0);
}

void PlaneObject::BuildPoly(MNMesh& out) {
    const float l = pblock2.GetFloat(plane_length), w = pblock2.GetFloat(plane_width);
    const int ls = within(pblock2.GetInt(plane_lsegs), kPlaneSegments),
              ws = within(pblock2.GetInt(plane_wsegs), kPlaneSegments);
    PolyWriter pw(out, pblock2.GetInt(plane_mapping) != 0);
    // u follows the width along x, v the length along y.
    const float su = usePhysicalScaleUVs ? std::fabs(w) : 1.0f, sv = usePhysicalScaleUVs ? std::fabs(l) : 1.0f;
    for (int j = 0; j <= ls; ++j)
        for (int i = 0; i <= ws; ++i) {
            float u = static_cast<float>(i) / ws, v = static_cast<float>(j) / ls;
            out.NewVert(Point3((u - 0.5f) * w, (v - 0.5f) * l, 0.0f));
            if (pw.uvs) pw.uv(u * su, v * sv);
        }
    // Mesh and texture vertices are added in the same step, so one number serves both, and the
    // same corner list is passed twice below.
    auto id = [&](int i, int j) { return j * (ws + 1) + i; };
    for (int j = 0; j < ls; ++j)
        for (int i = 0; i < ws; ++i) {
            std::vector<int> q = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            pw.face(q, q, 1, 0);
        }
    // With both dimensions negative the plane is only turned by half a circle and still faces up.
    if ((l < 0) != (w < 0)) reverseWinding(out);
}

// ---- Sphere

SphereObject::SphereObject() {
    pblock2.Define(sphere_radius, 25.0f);
    pblock2.Define(sphere_segs, 32);
    pblock2.Define(sphere_smooth, 1);
    pblock2.Define(sphere_mapping, 1);
    BuildMesh(0);
}

void SphereObject::BuildPoly(MNMesh& out) {
    const float r = pblock2.GetFloat(sphere_radius);
    const int segs = within(pblock2.GetInt(sphere_segs), kSphereSegments);
    // An odd count rounds down: 9 segments give 4 bands. The default 32 gives 16 bands, thus 15
    // rings of 32 plus two poles, 482 vertices.
    const int bands = segs / 2;
    const DWORD sm = pblock2.GetInt(sphere_smooth) ? 1u : 0u;

    // The north pole has to be vertex 0, because ring() counts from 1.
    const int north = out.NewVert(Point3(0.0f, 0.0f, r));
    // Leaves out k = 0 and k = bands, where a whole ring would collapse into the pole.
    for (int k = 1; k < bands; ++k) {
        float phi = kPi * static_cast<float>(k) / static_cast<float>(bands);
        float z = r * std::cos(phi), rr = r * std::sin(phi);
        for (int j = 0; j < segs; ++j) {
            float theta = kTwoPi * static_cast<float>(j) / static_cast<float>(segs);
            out.NewVert(Point3(rr * std::cos(theta), rr * std::sin(theta), z));
        }
    }
    const int south = out.NewVert(Point3(0.0f, 0.0f, -r));
    // The remainder closes the ring: j = segs gives the vertex of j = 0 again.
    auto ring = [&](int k, int j) { return 1 + (k - 1) * segs + (j % segs); };

    PolyWriter pw(out, pblock2.GetInt(sphere_mapping) != 0);
    // Texture vertices on a (segs + 1) x (bands + 1) grid: the seam column is doubled.
    const float su = usePhysicalScaleUVs ? kTwoPi * std::fabs(r) : 1.0f, sv = usePhysicalScaleUVs ? kPi * std::fabs(r) : 1.0f;
    // v runs from the top value at the north pole down to 0 at the south pole. Each pole has a
    // full row of texture vertices, though it is one mesh vertex.
    if (pw.uvs)
        for (int k = 0; k <= bands; ++k)
            for (int j = 0; j <= segs; ++j)
                pw.uv(static_cast<float>(j) / segs * su, (1.0f - static_cast<float>(k) / bands) * sv);
    // No remainder here, in contrast to ring(): the last column must keep u at its full value, or
    // the final face would run the texture backwards to 0.
    auto tv = [&](int k, int j) { return k * (segs + 1) + j; };

    for (int j = 0; j < segs; ++j) pw.face({north, ring(1, j), ring(1, j + 1)}, {tv(0, j), tv(1, j), tv(1, j + 1)}, sm, 0);
    // The rows next to the poles are triangles, so quads cover only the bands between. With 2
    // bands there are none, and the two triangle rows share the one ring.
    for (int k = 1; k + 1 < bands; ++k)
        for (int j = 0; j < segs; ++j)
            pw.face({ring(k, j), ring(k + 1, j), ring(k + 1, j + 1), ring(k, j + 1)},
                    {tv(k, j), tv(k + 1, j), tv(k + 1, j + 1), tv(k, j + 1)}, sm, 0);
    for (int j = 0; j < segs; ++j)
        pw.face({ring(bands - 1, j), south, ring(bands - 1, j + 1)}, {tv(bands - 1, j), tv(bands, j), tv(bands - 1, j + 1)},
                sm, 0);
}

// ---- Cylinder

CylinderObject::CylinderObject() {
    pblock2.Define(cyl_radius, 15.0f);
    pblock2.Define(cyl_height, 25.0f);
    pblock2.Define(cyl_hsegs, 5);
    pblock2.Define(cyl_capsegs, 1);
    pblock2.Define(cyl_sides, 18);
    pblock2.Define(cyl_smooth, 1);
    pblock2.Define(cyl_mapping, 1);
    BuildMesh(0);
}

void CylinderObject::BuildPoly(MNMesh& out) {
    const float r = pblock2.GetFloat(cyl_radius), h = pblock2.GetFloat(cyl_height);
    const int hs = within(pblock2.GetInt(cyl_hsegs), kCylinderHeightSegments),
              cs = within(pblock2.GetInt(cyl_capsegs), kCylinderCapSegments),
              sides = within(pblock2.GetInt(cyl_sides), kCylinderSides);
    // The caps use bits 0 and 1 and the side bit 2, so the rims stay sharp. Group 0 leaves the
    // side faceted.
    const DWORD sideSm = pblock2.GetInt(cyl_smooth) ? 1u << 2 : 0u;

    // Rings from the bottom centre outwards, up the side, and in towards the top centre.
    struct Ring {
        float radius, z;
        // Number of the ring's first vertex. It is read from numv() before the ring's vertices are
        // added, and the rest follow in order of angle.
        int first;
    };
    std::vector<Ring> rings;
    auto addRing = [&](float radius, float z) {
        rings.push_back({radius, z, out.numv()});
        for (int j = 0; j < sides; ++j) {
            float theta = kTwoPi * static_cast<float>(j) / static_cast<float>(sides);
            out.NewVert(Point3(radius * std::cos(theta), radius * std::sin(theta), z));
        }
    };
    const int bottomCentre = out.NewVert(Point3(0.0f, 0.0f, 0.0f));
    // Adds inner rings only: with 3 cap segments they lie at a third and two thirds of the radius,
    // and with 1 there are none.
    for (int c = 1; c < cs; ++c) addRing(r * static_cast<float>(c) / cs, 0.0f);
    const size_t firstSide = rings.size();
    // hs + 1 rings, of which the first and last also serve as the rims of the caps. With the
    // defaults (18 sides, 5 height segments, 1 cap segment) there are 6 rings and 2 centres, 110
    // vertices.
    for (int k = 0; k <= hs; ++k) addRing(r, h * static_cast<float>(k) / hs);
    const size_t lastSide = rings.size() - 1;
    for (int c = cs - 1; c >= 1; --c) addRing(r * static_cast<float>(c) / cs, h);
    const int topCentre = out.NewVert(Point3(0.0f, 0.0f, h));
    auto at = [&](size_t ring, int j) { return rings[ring].first + (j % sides); };

    PolyWriter pw(out, pblock2.GetInt(cyl_mapping) != 0);
    // Caps map flat; the side unrolls onto a (sides + 1) x (hs + 1) grid with a doubled seam.
    const float capScale = usePhysicalScaleUVs ? std::fabs(r) : 0.5f;
    // Indexed by mesh vertex number, so it can be built only once all vertices, the top centre
    // included, exist.
    std::vector<int> capTV(static_cast<size_t>(out.numv()), 0);
    int sideTV = 0;
    if (pw.uvs) {
        // Gives all vertices a flat position, the middle side rings too, which keeps the lookup a
        // plain index. Without real-world size the centre lands on 0.5 and the rim spans 0 to 1;
        // with it, a radius of 10 spans 0 to 20.
        for (int v = 0; v < out.numv(); ++v) {
            const Point3& p = out.v[static_cast<size_t>(v)];
            // A zero radius would divide by zero; a factor of 0 puts all points at the middle of
            // the map instead.
            float sr = r != 0.0f ? capScale / std::fabs(r) : 0.0f;
            capTV[static_cast<size_t>(v)] = pw.uv(p.x * sr + capScale, p.y * sr + capScale);
        }
        // The side grid follows the cap entries in the same channel, so its indices need this
        // offset.
        sideTV = static_cast<int>(pw.map->v.size());
        const float su = usePhysicalScaleUVs ? kTwoPi * std::fabs(r) : 1.0f, sv = usePhysicalScaleUVs ? std::fabs(h) : 1.0f;
        for (int k = 0; k <= hs; ++k)
            for (int j = 0; j <= sides; ++j) pw.uv(static_cast<float>(j) / sides * su, static_cast<float>(k) / hs * sv);
    }
    auto cap = [&](const std::vector<int>& c) {
        std::vector<int> t;
        if (pw.uvs)
            for (int v : c) t.push_back(capTV[static_cast<size_t>(v)]);
        return t;
    };
    auto face = [&](const std::vector<int>& c, DWORD sm, MtlID mat) { pw.face(c, cap(c), sm, mat); };

    // Bottom cap, facing down.
    for (int j = 0; j < sides; ++j) face({bottomCentre, at(0, j + 1), at(0, j)}, 1u << 0, 1);
    // Joins each bottom ring to the next one out, ending at the lower rim. With one cap segment
    // firstSide is 0 and the fan above already reaches the rim.
    for (size_t c = 0; c < firstSide; ++c)
        for (int j = 0; j < sides; ++j) face({at(c, j), at(c, j + 1), at(c + 1, j + 1), at(c + 1, j)}, 1u << 0, 1);
    // Side.
    for (size_t k = firstSide; k < lastSide; ++k) {
        // Rings count from the bottom cap, texture rows from the lower rim, hence the subtraction.
        const int row = static_cast<int>(k - firstSide);
        for (int j = 0; j < sides; ++j) {
            auto tv = [&](int rr, int jj) { return sideTV + rr * (sides + 1) + jj; };
            pw.face({at(k, j), at(k, j + 1), at(k + 1, j + 1), at(k + 1, j)},
                    {tv(row, j), tv(row, j + 1), tv(row + 1, j + 1), tv(row + 1, j)}, sideSm, 2);
        }
    }
    // Top cap, facing up.
    for (size_t c = lastSide; c + 1 < rings.size(); ++c)
        for (int j = 0; j < sides; ++j) face({at(c + 1, j), at(c, j), at(c, j + 1), at(c + 1, j + 1)}, 1u << 1, 0);
    // The last ring added is the innermost one. With one cap segment it is the upper rim itself,
    // and the fan covers the whole cap.
    const size_t innerTop = rings.size() - 1;
    for (int j = 0; j < sides; ++j) face({topCentre, at(innerTop, j), at(innerTop, j + 1)}, 1u << 1, 0);
    if ((r < 0) != (h < 0)) reverseWinding(out);
}

// ---- Real-world map size

void SetUsePhysicalScaleUVs(Object* obj, bool flag) {
    auto* s = dynamic_cast<SimpleObject2*>(obj);
    // A null object or one of another class is left alone. An unchanged flag saves the rebuild,
    // which is otherwise needed because the texture sizes are built into the meshes.
    if (!s || s->usePhysicalScaleUVs == flag) return;
    s->usePhysicalScaleUVs = flag;
    s->BuildMesh(0);
}

bool GetUsePhysicalScaleUVs(Object* obj) {
    auto* s = dynamic_cast<SimpleObject2*>(obj);
    return s && s->usePhysicalScaleUVs;
}

// ---- Nodes

static INode* placed(Object* obj, const Point3& pos) {
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    // Starts from the identity, so the node is moved but neither turned nor scaled.
    Matrix3 tm(TRUE);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

INode* CreateBoxNode(float length, float width, float height, const Point3& pos, int lsegs, int wsegs, int hsegs) {
    // The checks come before new, so an exception leaves neither an object nor a node behind.
    checkSegments("Box", "lengthsegs", lsegs, kBoxSegments);
    checkSegments("Box", "widthsegs", wsegs, kBoxSegments);
    checkSegments("Box", "heightsegs", hsegs, kBoxSegments);
    auto* b = new BoxObject;
    IParamBlock2& pb = b->pblock2;
    pb.SetValue(BoxObject::box_length, 0, length);
    pb.SetValue(BoxObject::box_width, 0, width);
    pb.SetValue(BoxObject::box_height, 0, height);
    pb.SetValue(BoxObject::box_lsegs, 0, lsegs);
    pb.SetValue(BoxObject::box_wsegs, 0, wsegs);
    pb.SetValue(BoxObject::box_hsegs, 0, hsegs);
    // pos is the middle of the base, not of the box: length extends along y, width along x, and a
    // positive height goes up from there.
    return placed(b, pos);
}

INode* CreatePlaneNode(float length, float width, const Point3& pos, int lsegs, int wsegs) {
    checkSegments("Plane", "lengthsegs", lsegs, kPlaneSegments);
    checkSegments("Plane", "widthsegs", wsegs, kPlaneSegments);
    auto* p = new PlaneObject;
    IParamBlock2& pb = p->pblock2;
    pb.SetValue(PlaneObject::plane_length, 0, length);
    pb.SetValue(PlaneObject::plane_width, 0, width);
    pb.SetValue(PlaneObject::plane_lsegs, 0, lsegs);
    pb.SetValue(PlaneObject::plane_wsegs, 0, wsegs);
    return placed(p, pos);
}

INode* CreateSphereNode(float radius, const Point3& pos, int segs) {
    checkSegments("Sphere", "segs", segs, kSphereSegments);
    auto* s = new SphereObject;
    s->pblock2.SetValue(SphereObject::sphere_radius, 0, radius);
    s->pblock2.SetValue(SphereObject::sphere_segs, 0, segs);
    // Here pos is the centre of the sphere, so half of it lies below that height.
    return placed(s, pos);
}

INode* CreateCylinderNode(float radius, float height, const Point3& pos, int sides, int hsegs, int capsegs) {
    checkSegments("Cylinder", "sides", sides, kCylinderSides);
    checkSegments("Cylinder", "heightsegs", hsegs, kCylinderHeightSegments);
    checkSegments("Cylinder", "capsegs", capsegs, kCylinderCapSegments);
    auto* c = new CylinderObject;
    IParamBlock2& pb = c->pblock2;
    pb.SetValue(CylinderObject::cyl_radius, 0, radius);
    pb.SetValue(CylinderObject::cyl_height, 0, height);
    pb.SetValue(CylinderObject::cyl_sides, 0, sides);
    pb.SetValue(CylinderObject::cyl_hsegs, 0, hsegs);
    pb.SetValue(CylinderObject::cyl_capsegs, 0, capsegs);
    // pos is the centre of the bottom cap.
    return placed(c, pos);
}

namespace {
// Runs during static initialisation, whose order between source files is not fixed, so the
// registration must not depend on another file's namespace-scope objects being ready.
const bool g_registered = [] {
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID, [] { return static_cast<Object*>(new BoxObject); });
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID, [] { return static_cast<Object*>(new PlaneObject); });
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID, [] { return static_cast<Object*>(new SphereObject); });
    RegisterObjectClass(GEOMOBJECT_CLASS_ID, CYLINDER_CLASS_ID, [] { return static_cast<Object*>(new CylinderObject); });
    return true;
}();
} // namespace
