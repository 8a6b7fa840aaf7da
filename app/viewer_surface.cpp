/*
 * Turns the climb object of a loaded scene into flat vertex and index arrays, then measures
 * against them and packs them for the page. loadViewerSurface fills the arrays, bounds and up
 * axis; the const methods only read them. Vertices are stored in world space, so a seed held in
 * the file's frame goes through toHost before distanceTo.
 */
#include "viewer_surface.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "app_error.h"
#include "grow_command.h"
#include "object.h"

namespace {

Point3 closestOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    // Voronoi regions of the triangle (Ericson, Real-Time Collision Detection 5.1.5).
    Point3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = DotProd(ab, ap), d2 = DotProd(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    Point3 bp = p - b;
    float d3 = DotProd(ab, bp), d4 = DotProd(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    // A region's test relies on the corner tests above having failed. With a=(0,0,0), b=(4,0,0),
    // c=(0,4,0), p=(1,-2,0): d1=4, d3=-12 and vc=-128, so the answer lies 4/16 along ab, at
    // (1,0,0).
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    Point3 cp = p - c;
    float d5 = DotProd(ab, cp), d6 = DotProd(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Only the interior is left: va, vb and vc become barycentric weights that sum to 1, giving
    // p's projection onto the plane.
    float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Shifts fix the byte order whatever the host's: 258 becomes 02 01 00 00.
void putU32(std::string& out, std::uint32_t v) {
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.append(b, 4);
}

} // namespace

Point3 ViewerSurface::toFile(const Point3& host) const { return fileUp == UpAxis::Y ? host * zUpToYUp() : host; }
Point3 ViewerSurface::toHost(const Point3& file) const { return fileUp == UpAxis::Y ? file * yUpToZUp() : file; }

float ViewerSurface::diagonal() const { return Length(hi - lo); }

// Tests every triangle, so the cost grows with the mesh; with no triangles the result stays
// INFINITY.
float ViewerSurface::distanceTo(const Point3& p) const {
    float best = INFINITY;
    auto vert = [this](std::uint32_t i) { return Point3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]); };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        Point3 q = closestOnTriangle(p, vert(indices[t]), vert(indices[t + 1]), vert(indices[t + 2]));
        best = std::min(best, Length(q - p));
    }
    return best;
}

// The header takes 12 bytes, so both arrays start on a 4-byte boundary. Three vertices and one
// triangle give 12 + 36 + 12 = 60 bytes.
std::string ViewerSurface::encode() const {
    std::string out = "TDCM";
    putU32(out, static_cast<std::uint32_t>(positions.size() / 3));
    putU32(out, static_cast<std::uint32_t>(indices.size() / 3));
    // The page reads these as little-endian typed arrays, as x86-64 and ARM store them.
    out.append(reinterpret_cast<const char*>(positions.data()), positions.size() * sizeof(float));
    out.append(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(std::uint32_t));
    return out;
}

ViewerSurface loadViewerSurface(const GrowOptions& options) {
    const ClimbScene scene = loadClimbScene(options);
    INode* node = scene.climb;
    ViewerSurface s;
    s.fileUp = scene.fileUp;
    s.shownFile = options.climbFile;
    s.nodeName = node->GetName();
    ObjectState os = node->EvalWorldState(0, TRUE);
    Object* tri = os.obj ? os.obj->ConvertToType(0, triObjectClassID) : nullptr;
    if (!tri) throw AppError("the climb object has no surface");
    const Mesh& mesh = static_cast<TriObject*>(tri)->GetMesh();
    Matrix3 tm = node->GetObjectTM(0);
    // Inverted bounds, so that the first vertex sets both corners.
    s.lo = Point3(INFINITY, INFINITY, INFINITY);
    s.hi = -s.lo;
    s.positions.reserve(mesh.verts.size() * 3);
    for (const Point3& v : mesh.verts) {
        Point3 w = v * tm;
        s.positions.insert(s.positions.end(), {w.x, w.y, w.z});
        s.lo = Point3(std::min(s.lo.x, w.x), std::min(s.lo.y, w.y), std::min(s.lo.z, w.z));
        s.hi = Point3(std::max(s.hi.x, w.x), std::max(s.hi.y, w.y), std::max(s.hi.z, w.z));
    }
    s.indices.reserve(mesh.faces.size() * 3);
    for (const Face& f : mesh.faces)
        s.indices.insert(s.indices.end(), {static_cast<std::uint32_t>(f.v[0]), static_cast<std::uint32_t>(f.v[1]),
                                           static_cast<std::uint32_t>(f.v[2])});
    // A converted object is a temporary owned here, while os.obj belongs to the node. mesh refers
    // into tri, so this must follow the copying, and it precedes the throw below so that the
    // temporary is freed on that path too.
    if (tri != os.obj) tri->DeleteThis();
    if (s.indices.empty()) throw AppError("the climb object has no triangles");
    return s;
}
