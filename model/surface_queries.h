#pragma once
// Adhesion and collision against a surface: the in-growth forms on the captured surface and the
// script forms on any triangle-mesh node. Both visit faces in mesh order, which decides ties.
#include <cmath>
#include "host/inode.h"
#include "host/point3.h"

class ClimbSurface;

// Nearest face point straight below p on the front side of its face, within d; its length falls
// from 1 at the surface to 0 at d. Zero when no face qualifies or s is null.
Point3 surfaceAdhesion(const ClimbSurface* s, const Point3& p, float d);
// Mirrors e out of every face the segment start -> e crosses from the front, in one pass over
// the faces (a mirrored e meets only the faces after the one it crossed); true if one was crossed.
bool surfaceCollision(const ClimbSurface* s, const Point3& start, Point3& e);

// The script forms: the node's mesh at time 0, which must already be a triangle-mesh object.
// A corner index outside the vertex list raises the host's Tab range error.
Point3 computeAdhesion(INode* object, float maxAdhesionDistance, const Point3& pos);
// Repeats the collision pass until one crosses nothing (TRUE) or a seventh pass has run (FALSE).
BOOL computeCollision(const Point3& oldPos, Point3& newPos, INode* object, BOOL& climbingState);

// Face-level pieces shared by every search over the captured surface, so that a faster search
// gives the same bits as the plain face loop.
namespace surface {

// Faces of zero area (in floats) have no normal and no inside; every query skips them.
inline bool hasArea(const Point3& c0, const Point3& c1, const Point3& c2, Point3& cross) {
    cross = (c1 - c0) ^ (c2 - c0);
    return cross.LengthSquared() > 0.0f;
}

inline bool insideBarycentric(const Point3& c0, const Point3& c1, const Point3& c2, const Point3& x) {
    Point3 b = BaryCoords(c0, c1, c2, x);
    if (b.x < -0.00001f || b.x > 1.0001f || b.y < -0.00001f || b.y > 1.0001f || b.z < -0.00001f || b.z > 1.0001f)
        return false;
    return !(std::fabs(((b.x + b.y) + b.z) - 1.0f) > 0.0001f);
}

inline bool insideByArea(const Point3& c0, const Point3& c1, const Point3& c2, const Point3& x) {
    float a = Length((c1 - c0) ^ (c2 - c0)) * 0.5f;
    float w0 = (Length((c1 - x) ^ (c2 - x)) * 0.5f) / a;
    float w1 = (Length((c0 - x) ^ (c2 - x)) * 0.5f) / a;
    float w2 = (Length((c0 - x) ^ (c1 - x)) * 0.5f) / a;
    return std::fabs(((1.0f - w0) - w1) - w2) <= 0.00001f;
}

// Adhesion of one face with unit normal n: true with the distance g and the pull direction when
// p lies in front of the face and straight above it. A point on the face (g = 0) is pulled
// along -n, the direction the pull takes as p approaches the face from the front.
template <bool Growth>
inline bool adhesionFace(const Point3& c0, const Point3& c1, const Point3& c2, const Point3& n, const Point3& p,
                         float& g, Point3& dir) {
    float d = (p - c0) % n;
    if (d < 0.0f) return false;
    Point3 q = p - n * d;
    if (Growth ? !insideBarycentric(c0, c1, c2, q) : !insideByArea(c0, c1, c2, q)) return false;
    Point3 v = q - p;
    g = Length(v);
    dir = g > 0.0f ? (Growth ? FNormalize(v) : Normalize(v)) : -n;
    return true;
}

// Collision of one face with unit normal n: mirrors e across the face's plane when the segment
// start -> e enters the face from its front.
template <bool Growth>
inline bool collisionFace(const Point3& c0, const Point3& c1, const Point3& c2, const Point3& n, const Point3& start,
                          Point3& e) {
    Point3 seg = e - start;
    float along = seg % n;
    float t = -((start - c0) % n) / along;
    if (!(t >= 0.0f && t <= 1.0f)) return false; // also a segment parallel to the plane (NaN)
    Point3 x = start + seg * t;
    if (Growth ? !insideBarycentric(c0, c1, c2, x) : !insideByArea(c0, c1, c2, x)) return false;
    if (!(along < 0.0f)) return false;
    float y = (e - c0) % n;
    Point3 foot = e - n * y;
    e = Point3(((foot.x - e.x) * 2.0f) + e.x, ((foot.y - e.y) * 2.0f) + e.y, ((foot.z - e.z) * 2.0f) + e.z);
    return true;
}

// The nearest point of the triangle to p, by the Voronoi regions of its corners and edges.
inline Point3 closestPointOnTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    const Point3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab % ap, d2 = ac % ap;
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const Point3 bp = p - b;
    const float d3 = ab % bp, d4 = ac % bp;
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const Point3 cp = p - c;
    const float d5 = ab % cp, d6 = ac % cp;
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float den = 1.0f / ((va + vb) + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

} // namespace surface
