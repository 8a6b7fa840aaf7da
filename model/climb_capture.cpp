#include "model/climb_surface.h"
#include "model/ivy_model.h"
#include "host/object.h"

// Converts through the polygon-mesh class first when the object offers it, so that polygons are
// triangulated the way the host's editable poly does it.
static Object* convertToTriangles(Object* obj) {
    if (obj->CanConvertToType(polyObjectClassID)) {
        Object* poly = obj->ConvertToType(0, polyObjectClassID);
        if (!poly) return nullptr;
        if (!poly->CanConvertToType(triObjectClassID)) {
            if (poly != obj) poly->DeleteThis();
            return nullptr;
        }
        Object* tri = poly->ConvertToType(0, triObjectClassID);
        // The intermediate is deleted unless it is the input or the result itself. The result may
        // be obj, so the caller compares before deleting.
        if (poly != obj && poly != tri) poly->DeleteThis();
        return tri;
    }
    if (!obj->CanConvertToType(triObjectClassID)) return nullptr;
    return obj->ConvertToType(0, triObjectClassID);
}

bool IvyModel::captureClimb(INode* climbObj) {
    if (!climbObj) return false;
    ObjectState os = climbObj->EvalWorldState(0, TRUE);
    if (!os.obj || os.obj->SuperClassID() != GEOMOBJECT_CLASS_ID) return false;
    Object* tri = convertToTriangles(os.obj);
    if (!tri) return false;
    // The model keeps its own copy: the evaluated object may not outlive later evaluations.
    // A converted object is ours to delete, so its mesh moves instead of being copied.
    Mesh& converted = static_cast<TriObject*>(tri)->GetMesh();
    auto mesh = tri != os.obj ? std::make_shared<Mesh>(std::move(converted)) : std::make_shared<Mesh>(converted);
    if (tri != os.obj) tri->DeleteThis();

    Interval valid = FOREVER;
    climbTM = climbObj->GetObjectTM(0, &valid);
    climbInverseTM = Inverse(climbTM);
    climbMesh = std::move(mesh);
    surface = ClimbSurface::build(std::shared_ptr<const Mesh>(climbMesh), climbTM);
    return true;
}

void IvyModel::measureBoundingSphere() {
    boundingSphereCenter = Point3(0.0f, 0.0f, 0.0f);
    boundingSphereRadius = 0.0f;
    if (!surface || surface->worldVerts().empty()) return;
    for (const Point3& v : surface->worldVerts()) {
        boundingSphereCenter.x += v.x;
        boundingSphereCenter.y += v.y;
        boundingSphereCenter.z += v.z;
    }
    float inv = 1.0f / static_cast<float>(surface->worldVerts().size());
    boundingSphereCenter.x *= inv;
    boundingSphereCenter.y *= inv;
    boundingSphereCenter.z *= inv;
    for (const Point3& v : surface->worldVerts()) {
        float d = Length(v - boundingSphereCenter);
        if (d > boundingSphereRadius) boundingSphereRadius = d;
    }
}
