#pragma once
// Adhesion and collision against a surface: the in-growth forms on the captured surface and the
// script forms on any triangle-mesh node.
#include "inode.h"
#include "point3.h"

class ClimbSurface;

// Nearest face point straight below p on the front side of its face, within d.
Point3 surfaceAdhesion(const ClimbSurface* s, const Point3& p, float d);
// Mirrors e out of every face the segment s -> e crosses from the front; true if one was crossed.
bool surfaceCollision(const ClimbSurface* s, const Point3& start, Point3& e);

Point3 computeAdhesion(INode* object, float maxAdhesionDistance, const Point3& pos);
BOOL computeCollision(const Point3& oldPos, Point3& newPos, INode* object, BOOL& climbingState);
