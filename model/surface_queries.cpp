#include "surface_queries.h"
#include "not_available.h"

Point3 surfaceAdhesion(const ClimbSurface*, const Point3&, float) { notAvailable("grow"); }
bool surfaceCollision(const ClimbSurface*, const Point3&, Point3&) { notAvailable("grow"); }
Point3 computeAdhesion(INode*, float, const Point3&) { notAvailable("computeAdhesion"); }
BOOL computeCollision(const Point3&, Point3&, INode*, BOOL&) { notAvailable("computeCollision"); }
