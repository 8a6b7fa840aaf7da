#include "builtin_scene.h"
#include "interface.h"
#include "mesh_delta.h"
#include "object.h"
#include "primitives.h"
#include "units.h"

namespace {

// Collapses a primitive's node into the accumulated mesh, coloured, and removes the node.
void attach(Mesh& into, INode* piece, const Point3& color) {
    ObjectState os = piece->EvalWorldState(0, TRUE);
    Object* tri = os.obj->ConvertToType(0, triObjectClassID);
    Mesh add = static_cast<TriObject*>(tri)->GetMesh();
    if (tri != os.obj) tri->DeleteThis();
    add.setNumVertCol(1);
    add.vertCol[0] = color;
    add.setNumVCFaces(add.getNumFaces());
    for (TVFace& f : add.vcFace) f.setTVerts(0, 0, 0);
    MeshDelta delta(into);
    delta.AttachMesh(into, add, piece->GetObjectTM(0), 0);
    delta.Apply(into);
    GetCOREInterface()->DeleteNode(piece, FALSE);
}

} // namespace

BuiltinScene buildGardenWall() {
    // Scene units are centimetres: a wall 4 m long, 2.2 m high and 30 cm thick, with a doorway
    // 90 cm wide and 1.5 m high, on a strip of lawn 5.6 m by 2.6 m.
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    const float length = 400.0f, thick = 30.0f, height = 220.0f, doorW = 90.0f, doorH = 150.0f;
    const Point3 stone(0.62f, 0.58f, 0.52f), coping(0.55f, 0.52f, 0.48f), grass(0.33f, 0.45f, 0.22f);
    const float side = (length - doorW) * 0.5f;

    TriObject* wall = CreateNewTriObject();
    Mesh& m = wall->GetMesh();
    attach(m, CreateBoxNode(thick, side, height, Point3(-(doorW + side) * 0.5f, 0.0f, 0.0f), 1, 4, 6), stone);
    attach(m, CreateBoxNode(thick, side, height, Point3((doorW + side) * 0.5f, 0.0f, 0.0f), 1, 4, 6), stone);
    attach(m, CreateBoxNode(thick, doorW, height - doorH, Point3(0.0f, 0.0f, doorH), 1, 2, 2), stone);
    attach(m, CreateBoxNode(thick + 10.0f, length + 10.0f, 12.0f, Point3(0.0f, 0.0f, height), 1, 8, 1), coping);
    attach(m, CreatePlaneNode(260.0f, 560.0f, Point3(0.0f, 0.0f, 0.0f), 6, 14), grass);
    // The pieces' own texture coordinates mean nothing on the joined wall.
    for (int ch = 0; ch < m.getNumMaps(); ++ch) m.setMapSupport(ch, FALSE);
    m.InvalidateGeomCache();

    Interface* ip = GetCOREInterface();
    BuiltinScene scene;
    scene.climb = ip->CreateObjectNode(wall);
    std::string name = "GardenWall";
    ip->MakeNameUnique(name);
    scene.climb->SetName(name);
    // A little off the faces, at the foot: two plants in front of the wall, one behind it.
    const float off = thick * 0.5f + 2.0f;
    scene.seeds = {Point3(-130.0f, -off, 1.0f), Point3(75.0f, -off, 1.0f), Point3(20.0f, off, 1.0f)};
    return scene;
}

void convertUnits(BuiltinScene& scene, int unitType) {
    const double before = GetMasterScale(UNITS_METERS);
    SetSystemUnitInfo(unitType, 1.0f);
    const float k = static_cast<float>(before / GetMasterScale(UNITS_METERS));
    if (k == 1.0f) return;
    ObjectState os = scene.climb->EvalWorldState(0, TRUE);
    Mesh& m = static_cast<TriObject*>(os.obj)->GetMesh();
    for (Point3& v : m.verts) v = v * k;
    m.InvalidateGeomCache();
    for (Point3& p : scene.seeds) p = p * k;
}
