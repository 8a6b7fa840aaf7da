#include <cmath>
#include "host/interface.h"
#include "output/adhesion_smoothing.h"
#include "output/mesh_builder.h"
#include "model/ivy_model.h"
#include "host/object.h"
#include "output/outputs.h"
#include "output/output_state.h"
#include "output/output_node.h"
#include "host/win_ui.h"

void colorVerticesByCorners(MeshBuilder& b) {
    for (const BuilderFace& f : b.faces)
        for (int c = 0; c < 3; ++c)
            if (f.vertexIndex[c] < b.vertices.size()) b.vertices[f.vertexIndex[c]].color = f.cornerColor[c];
}

namespace {

// Shows the wait cursor and marks the model busy for the life of a build, also when it throws.
class BusyScope {
public:
    explicit BusyScope(IvyModel& m) : m_(m), saved_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) { m_.working = true; }
    ~BusyScope() {
        m_.working = false;
        SetCursor(saved_);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    IvyModel& m_;
    HCURSOR saved_;
};

} // namespace

namespace {

bool isZero(const Point3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// e rotated by an angle (given by its cosine and sine) about the unit axis d.
Point3 rotateAbout(const Point3& e, const Point3& d, float c, float s) {
    return e * c + CrossProd(d, e) * s + d * DotProd(d, e) * (1.0f - c);
}

void addFace(MeshBuilder& b, std::uint32_t v0, std::uint32_t v1, std::uint32_t v2, const Point3& c0, const Point3& c1,
             const Point3& c2, bool skip) {
    BuilderFace f;
    f.vertexIndex[0] = f.texCoordIndex[0] = v0;
    f.vertexIndex[1] = f.texCoordIndex[1] = v1;
    f.vertexIndex[2] = f.texCoordIndex[2] = v2;
    f.cornerColor[0] = c0;
    f.cornerColor[1] = c1;
    f.cornerColor[2] = c2;
    f.skip = skip;
    b.addFace(f);
}

// A three-sided tube along every root of three or more nodes, in the space given by toSeed.
void buildTubes(const IvyModel& m, const Matrix3& toSeed, MeshBuilder& b) {
    const float K = m.sizeFactor * m.ivySize * m.boundingSphereRadius * m.branchSize;
    const float angle1 = 2.09f, angle2 = 4.18f;
    const float c1 = std::cos(angle1), s1 = std::sin(angle1);
    const float c2 = std::cos(angle2), s2 = std::sin(angle2);
    const Point3 zero(0.0f, 0.0f, 0.0f);

    // Three vertices and six faces per node of every root that makes a tube: reserved once.
    size_t tubeNodes = 0;
    for (const IvyRoot& root : m.roots)
        if (root.nodes.size() >= 3) tubeNodes += root.nodes.size();
    b.vertices.reserve(b.vertices.size() + 3 * tubeNodes);
    b.texCoords.reserve(b.texCoords.size() + 3 * tubeNodes);
    b.faces.reserve(b.faces.size() + 6 * tubeNodes);

    for (const IvyRoot& root : m.roots) {
        const std::vector<GrowthNode>& nodes = root.nodes;
        const int n = static_cast<int>(nodes.size());
        if (n < 3) continue;
        const float f = 1.0f / static_cast<float>(root.parents + 1) + 1.0f;
        const float L = nodes.back().length;
        const float step = 1.0f / static_cast<float>(n);
        float t = 0.0f;
        // Coincident nodes have no direction of their own: they keep the last one seen, and a
        // root that starts with them points up.
        Point3 d(0.0f, 0.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            const Point3 p = nodes[static_cast<size_t>(i)].position * toSeed;
            // The tip has no successor; its ring keeps the direction of the segment before it.
            if (i + 1 < n) {
                const Point3 next = nodes[static_cast<size_t>(i + 1)].position * toSeed;
                Point3 dir = FNormalize(next - p);
                if (!isZero(dir)) d = dir;
            }
            Point3 s = FNormalize(CrossProd(Point3(0.0f, -1.0f, 0.0f), d));
            if (isZero(s)) s = FNormalize(CrossProd(Point3::XAxis, d)); // d along the y axis
            // A root of zero length has no position along it: every ring gets the start radius.
            const float along = L != 0.0f ? nodes[static_cast<size_t>(i)].length / L : 0.0f;
            const Point3 r = s * f * K * (1.3f - along);

            const Point3 q0 = p + r;
            const Point3 e = q0 - p;
            const Point3 q1 = p + rotateAbout(e, d, c1, s1);
            const Point3 q2 = p + rotateAbout(e, d, c2, s2);
            const Point3 T(t, t, t);
            b.addVertex({q0, T});
            b.addVertex({q1, T});
            b.addVertex({q2, T});

            const float w = (i % 2 == 0) ? 1.0f : 0.0f;
            b.addTexCoord(0.0f, w);
            b.addTexCoord(0.3f, w);
            b.addTexCoord(0.6f, w);

            // The quads between this ring (A) and the next (B); the last two nodes' faces stay in
            // the builder only.
            const std::uint32_t N = static_cast<std::uint32_t>(b.vertices.size());
            const std::uint32_t A0 = N - 3, A1 = N - 2, A2 = N - 1, B0 = N, B1 = N + 1, B2 = N + 2;
            const bool skip = i >= n - 2;
            addFace(b, B0, A0, B1, T, zero, zero, skip);
            addFace(b, A1, B1, A0, T, zero, T, skip);
            addFace(b, B1, A1, B2, T, zero, zero, skip);
            addFace(b, A2, B2, A1, T, zero, T, skip);
            addFace(b, B2, A2, B0, T, zero, zero, skip);
            addFace(b, A0, B0, A2, T, zero, T, skip);

            t = t + step;
        }
    }
}

// One pass over the builder into the host mesh; map channel and material ID both come from matID.
void copyToMesh(const MeshBuilder& b, TriObject& obj, int matID) {
    Mesh& mesh = obj.GetMesh();
    const int V = static_cast<int>(b.vertices.size());
    int F = 0;
    for (const BuilderFace& f : b.faces)
        if (!f.skip) ++F;

    mesh.setNumVerts(V);
    mesh.setNumFaces(F);
    for (int i = 0; i < V; ++i) mesh.setVert(i, b.vertices[static_cast<size_t>(i)].position);

    mesh.setNumMaps(1);
    mesh.setMapSupport(matID);
    // A channel number the host cannot hold gets no texture coordinates; the faces still carry
    // the material ID.
    MeshMap* map = mesh.mapSupport(matID) ? &mesh.Map(matID) : nullptr;
    if (map) {
        map->setNumVerts(V);
        for (int i = 0; i < V && static_cast<size_t>(i) < b.texCoords.size(); ++i) {
            const TexCoord& tc = b.texCoords[static_cast<size_t>(i)];
            map->tv[static_cast<size_t>(i)] = UVVert(tc.u, tc.v, 0.0f);
        }
    }

    const MtlID mtl = static_cast<MtlID>(static_cast<unsigned>(matID) & 0xffffu);
    int j = 0;
    for (const BuilderFace& bf : b.faces) {
        if (bf.skip) continue;
        Face& face = mesh.faces[static_cast<size_t>(j)];
        face.setVerts(bf.vertexIndex[0], bf.vertexIndex[1], bf.vertexIndex[2]);
        // Each quad shows its outline and hides its diagonal.
        face.setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
        face.setSmGroup(2);
        face.setMatID(mtl);
        if (map) map->tf[static_cast<size_t>(j)].setTVerts(bf.texCoordIndex[0], bf.texCoordIndex[1], bf.texCoordIndex[2]);
        ++j;
    }

    mesh.setNumVCFaces(F);
    mesh.setNumVertCol(V);
    for (int i = 0; i < V; ++i) mesh.vertCol[static_cast<size_t>(i)] = b.vertices[static_cast<size_t>(i)].color;
    for (int k = 0; k < F; ++k) {
        const Face& face = mesh.faces[static_cast<size_t>(k)];
        mesh.vcFace[static_cast<size_t>(k)].setTVerts(face.v[0], face.v[1], face.v[2]);
    }

    obj.SetChannelValidity(VERT_COLOR_CHAN_NUM, obj.ChannelValidity(0, GEOM_CHAN_NUM));
    mesh.InvalidateGeomCache();
}

} // namespace

namespace output {

void drawBranches(IvyModel& m, OutputState& o, int matID) {
    BusyScope busy(m);
    Interface* ip = GetCOREInterface();

    o.branchBuilder = std::make_unique<MeshBuilder>();
    MeshBuilder& b = *o.branchBuilder;

    // Without a seed node the tube stays in world space.
    const Matrix3 seedTM = m.seedNode ? m.seedNode->GetNodeTM(0) : Matrix3(TRUE);
    const Matrix3 toSeed = Inverse(seedTM);

    smoothAdhesion(m.roots, 5);
    buildTubes(m, toSeed, b);

    TriObject* obj = CreateNewTriObject();
    colorVerticesByCorners(b);
    copyToMesh(b, *obj, matID);

    // An earlier branch node stays in the scene; the model only forgets it.
    INode* node = ip->CreateObjectNode(obj);
    o.branchNode = node;
    nameUnique(node, _M("ivyBranch"));
    placeBySeed(node, m.seedNode);
}

void deleteBranches(OutputState& o) {
    INode* node = o.branchNode;
    o.branchNode = nullptr;
    if (node) node->Delete(0, FALSE);
}

} // namespace output
