#include <algorithm>
#include <cmath>
#include <memory>
#include "host/crt_rand.h"
#include "host/interface.h"
#include "output/leaf_placement.h"
#include "output/mesh_builder.h"
#include "model/ivy_model.h"
#include "host/object.h"
#include "output/outputs.h"
#include "output/output_state.h"
#include "output/output_node.h"
#include "host/point2.h"
#include "host/win_ui.h"

namespace {

DWORD progressFn(LPVOID) { return 0; }

// Q turned by angle about the unit axis a through E.
Point3 rotateAbout(const Point3& Q, const Point3& E, const Point3& a, float angle) {
    const Point3 v = Q - E;
    const float c = std::cos(angle), s = std::sin(angle);
    return E + v * c + (a ^ v) * s + a * (a % v) * (1.0f - c);
}

Point3 randomDirection() {
    const float ua = crt_unit();
    const float ub = crt_unit();
    const float uc = crt_unit();
    return FNormalize(Point3(uc - 0.5f, ub - 0.5f, ua - 0.5f));
}

// One randomly tilted quad around the node, in the seed node's space.
void addLeaf(MeshBuilder& b, const GrowthNode& node, float w, float H, const Matrix3& toSeed) {
    const Point3 d = node.adhesion;
    const float dLength = Length(d);
    const float alpha = static_cast<float>(static_cast<double>(dLength) * 0.001);

    Point2 h = Normalize(Point2(d.z, d.x));
    const float eps = 1.1920929e-7f;
    const float x = h.x + eps, y = h.y + eps;
    float phi = x != 0.0f ? std::atan(y / x) : 0.0f;
    if (x < 0.0f) phi = phi + 3.1415927f;
    else if (y < 0.0f) phi = phi + 6.2831855f;
    phi = phi - 1.5707964f;

    const Point3 down(0.0f, 0.0f, -1.0f);
    float theta = 0.0f;
    if (dLength != 0.0f) {
        // Rounding can put the cosine a hair past 1; acos would then give no number.
        const float c = (d % down) / (Length(down) * dLength);
        theta = std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
    }

    const float u1 = crt_unit();
    const float u2 = crt_unit();
    const float u3 = crt_unit();
    const Point3 o = FNormalize(Point3(u3 - 0.5f, u2 - 0.5f, u1 - 0.5f));
    const Point3 E = o * H + node.position * toSeed;

    const float sigma = 1.5f - (0.5f * std::cos(3.1415927f * 2.0f * w) + 0.5f);
    const float u4 = crt_unit();
    const float phiR = phi + (u4 - 0.5f) * (1.29999995f - alpha);
    const float u5 = crt_unit();
    // 90, not a right angle in radians: this is the look the quads have always had.
    const float thetaR = (u5 - 0.5f) * (1.10000002f - alpha) + static_cast<float>(static_cast<double>(theta * 0.5f) - 90.0);

    const float s = H * sigma;
    const Point3 corners[4] = {Point3(-s, 0.0f, s), Point3(s, 0.0f, s), Point3(-s, 0.0f, -s), Point3(s, 0.0f, -s)};
    for (const Point3& corner : corners) {
        Point3 Q = E + corner;
        Q = rotateAbout(Q, E, Point3(0.0f, 0.0f, 1.0f), thetaR);
        Q = rotateAbout(Q, E, Point3(0.0f, 1.0f, 0.0f), phiR);
        Q = Q + randomDirection() * (H * sigma * 0.5f);
        b.addVertex({Q, Point3(0.0f, 0.0f, 0.0f)});
    }
    b.addTexCoord(0.0f, 1.0f);
    b.addTexCoord(1.0f, 1.0f);
    b.addTexCoord(0.0f, 0.0f);
    b.addTexCoord(1.0f, 0.0f);

    const std::uint32_t N = static_cast<std::uint32_t>(b.vertices.size());
    BuilderFace f;
    f.vertexIndex[0] = f.texCoordIndex[0] = N - 4;
    f.vertexIndex[1] = f.texCoordIndex[1] = N - 3;
    f.vertexIndex[2] = f.texCoordIndex[2] = N - 2;
    b.addFace(f);
    f.vertexIndex[0] = f.texCoordIndex[0] = N - 1;
    f.vertexIndex[1] = f.texCoordIndex[1] = N - 2;
    f.vertexIndex[2] = f.texCoordIndex[2] = N - 3;
    b.addFace(f);
}

MtlID lowBits(long long id) { return static_cast<MtlID>(static_cast<unsigned long long>(id) & 0xffffu); }

// Every channel from matIDfrom to matIDto gets the same coordinates; each pass writes the faces
// again and draws their material IDs anew, one per leaf.
void copyToMesh(const MeshBuilder& b, TriObject& obj, int matIDfrom, int matIDto) {
    Mesh& mesh = obj.GetMesh();
    const int V = static_cast<int>(b.vertices.size());
    const int F = static_cast<int>(b.faces.size());
    mesh.setNumVerts(V);
    mesh.setNumFaces(F);
    for (int i = 0; i < V; ++i) mesh.setVert(i, b.vertices[static_cast<size_t>(i)].position);

    // A reversed range is taken as the range of matIDfrom alone.
    const long long from = matIDfrom;
    const long long to = matIDto < matIDfrom ? matIDfrom : matIDto;
    const long long K = to - from + 1;
    mesh.setNumMaps(static_cast<int>(std::min<long long>(K, MAX_MESHMAPS)));

    // Channels the host cannot hold take no pass of their own, so a huge range costs no more than
    // the host's channels; the last pass always runs and leaves the faces' final material IDs.
    const long long first = std::max<long long>(from, -NUM_HIDDENMAPS);
    const long long last = std::min<long long>(to, MAX_MESHMAPS - 1);
    auto pass = [&](long long ch, bool withChannel) {
        MeshMap* map = nullptr;
        if (withChannel) {
            mesh.setMapSupport(static_cast<int>(ch));
            if (mesh.mapSupport(static_cast<int>(ch))) {
                map = &mesh.Map(static_cast<int>(ch));
                map->setNumVerts(V);
                for (int i = 0; i < V && static_cast<size_t>(i) < b.texCoords.size(); ++i) {
                    const TexCoord& tc = b.texCoords[static_cast<size_t>(i)];
                    map->tv[static_cast<size_t>(i)] = UVVert(tc.u, tc.v, 0.0f);
                }
            }
        }
        MtlID id = 0;
        for (int j = 0; j < F; ++j) {
            const BuilderFace& bf = b.faces[static_cast<size_t>(j)];
            Face& face = mesh.faces[static_cast<size_t>(j)];
            face.setVerts(bf.vertexIndex[0], bf.vertexIndex[1], bf.vertexIndex[2]);
            face.setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
            face.setSmGroup(2);
            if (j % 2 == 0) id = lowBits(from - 1 + leaves::drawIndex(K));
            face.setMatID(id);
            if (map) map->tf[static_cast<size_t>(j)].setTVerts(bf.texCoordIndex[0], bf.texCoordIndex[1], bf.texCoordIndex[2]);
        }
    };
    if (first <= last)
        for (long long ch = first; ch <= last; ++ch) pass(ch, true);
    else
        pass(from, false);

    mesh.InvalidateGeomCache();
}

} // namespace

namespace output {

void drawLeafQuads(IvyModel& m, OutputState& o, int matIDfrom, int matIDto) {
    Interface* ip = GetCOREInterface();
    const HCURSOR savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    o.leafBuilder = std::make_unique<MeshBuilder>();
    MeshBuilder& b = *o.leafBuilder;

    const leaves::SeedFrame frame = leaves::seedFrame(m);
    const float H = leaves::halfUnit(frame.unit);

    ip->ProgressStart(_M("Creating Leaves..."), TRUE, progressFn, nullptr);
    m.working = true;
    m.leavesCount = 0;

    auto finish = [&] {
        m.working = false;
        SetCursor(savedCursor);
    };
    try {
        leaves::walk(m, leaves::GravityAxis::Y, [&](const IvyRoot&, const GrowthNode& node, float w) {
            addLeaf(b, node, w, H, frame.inverse);
            ++m.leavesCount;
        });
        ip->ProgressEnd();

        TriObject* obj = CreateNewTriObject();
        copyToMesh(b, *obj, matIDfrom, matIDto);

        // An earlier leaf node stays in the scene; the model only forgets it.
        INode* node = ip->CreateObjectNode(obj);
        o.leafNode = node;
        nameUnique(node, _M("ivyLeaves"));
        placeBySeed(node, m.seedNode);
    } catch (...) {
        ip->ProgressEnd();
        finish();
        throw;
    }
    finish();
}

} // namespace output
