#pragma once
// The parametric primitives Box, Plane, Sphere and Cylinder. Each keeps its parameters in one
// parameter block (block 0, numbered as the host numbers them) and rebuilds its polygon mesh
// whenever one changes; the triangle mesh is the fan triangulation of that polygon mesh, so a
// primitive converts to the same triangles directly or through the editable poly. A primitive
// is not a triangle-mesh object itself: it must be converted (collapsed) to become one.
#include "inode.h"
#include "object.h"
#include "poly_object.h"

class SimpleObject2 : public GeomObject {
public:
    SimpleObject2();
    SimpleObject2(const SimpleObject2&) = delete;
    SimpleObject2& operator=(const SimpleObject2&) = delete;

    int CanConvertToType(Class_ID obtype) override;
    // Both conversions make a new object.
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Mesh* GetRenderMesh(TimeValue) override { return &mesh; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? &pblock2 : nullptr; }
    void ParamChanged() override { BuildMesh(0); }
    Object* Clone() override;

    void BuildMesh(TimeValue t);

    IParamBlock2 pblock2;
    MNMesh poly; // the primitive's own faces, quads where the surface has them
    Mesh mesh;   // the triangles of poly
    bool usePhysicalScaleUVs = false;

protected:
    virtual void BuildPoly(MNMesh& out) = 0;
    virtual SimpleObject2* NewOfSameClass() = 0;
};

// Length runs along y, width along x, height along z from the pivot at the centre of the base.
// One segment each way gives 8 vertices and 12 triangles. Sides, in face order: bottom, top,
// front (-y), right (+x), back (+y), left (-x).
class BoxObject : public SimpleObject2 {
public:
    enum { box_length, box_width, box_height, box_lsegs, box_wsegs, box_hsegs, box_mapping };
    BoxObject();
    Class_ID ClassID() override { return BOXOBJ_CLASS_ID; }
    std::string ClassName() override { return "Box"; }

protected:
    void BuildPoly(MNMesh& out) override;
    SimpleObject2* NewOfSameClass() override { return new BoxObject; }
};

// A flat grid in the xy plane centred on the pivot, facing +z; width along x, length along y.
class PlaneObject : public SimpleObject2 {
public:
    enum { plane_length, plane_width, plane_lsegs, plane_wsegs, plane_density, plane_totalsegs, plane_mapping };
    PlaneObject();
    Class_ID ClassID() override { return PLANE_CLASS_ID; }
    std::string ClassName() override { return "Plane"; }

protected:
    void BuildPoly(MNMesh& out) override;
    SimpleObject2* NewOfSameClass() override { return new PlaneObject; }
};

// A sphere around the pivot: poles on the z axis, segs around and segs / 2 bands from pole to
// pole; triangles at the poles, quads elsewhere.
class SphereObject : public SimpleObject2 {
public:
    enum { sphere_radius, sphere_segs, sphere_smooth, sphere_mapping = 6 };
    SphereObject();
    Class_ID ClassID() override { return SPHERE_CLASS_ID; }
    std::string ClassName() override { return "Sphere"; }

protected:
    void BuildPoly(MNMesh& out) override;
    SimpleObject2* NewOfSameClass() override { return new SphereObject; }
};

// A cylinder standing on the pivot at the centre of its base, up to height along z; each cap a
// fan of triangles around its centre vertex with capsegs rings.
class CylinderObject : public SimpleObject2 {
public:
    enum { cyl_radius, cyl_height, cyl_hsegs, cyl_capsegs, cyl_sides, cyl_smooth, cyl_mapping = 9 };
    CylinderObject();
    Class_ID ClassID() override { return CYLINDER_CLASS_ID; }
    std::string ClassName() override { return "Cylinder"; }

protected:
    void BuildPoly(MNMesh& out) override;
    SimpleObject2* NewOfSameClass() override { return new CylinderObject; }
};

// The segment counts each primitive takes. A builder keeps whatever count its block holds inside
// the range; the node constructors below refuse a count outside it with a host error naming the
// parameter, so that no mesh is ever sized from an unchecked count.
struct SegmentRange {
    int lo, hi;
};
constexpr SegmentRange kBoxSegments{1, 200};
constexpr SegmentRange kPlaneSegments{1, 1000};
constexpr SegmentRange kSphereSegments{4, 200};
constexpr SegmentRange kCylinderSides{3, 200};
constexpr SegmentRange kCylinderHeightSegments{1, 200};
constexpr SegmentRange kCylinderCapSegments{1, 100};

// Real-world map size: texture coordinates in scene units instead of 0..1 per side. Objects
// that make no texture coordinates ignore it.
void SetUsePhysicalScaleUVs(Object* obj, bool flag);
bool GetUsePhysicalScaleUVs(Object* obj);

// Scene nodes of the primitives, placed at pos (the pivot). Segment counts outside their range
// raise MaxSDK::Util::OutOfRangeException, e.g. "Box lengthsegs must be 1 to 200, got 0".
INode* CreateBoxNode(float length, float width, float height, const Point3& pos = Point3(0.0f, 0.0f, 0.0f),
                     int lsegs = 1, int wsegs = 1, int hsegs = 1);
INode* CreatePlaneNode(float length, float width, const Point3& pos = Point3(0.0f, 0.0f, 0.0f), int lsegs = 1,
                       int wsegs = 1);
INode* CreateSphereNode(float radius, const Point3& pos = Point3(0.0f, 0.0f, 0.0f), int segs = 32);
INode* CreateCylinderNode(float radius, float height, const Point3& pos = Point3(0.0f, 0.0f, 0.0f), int sides = 18,
                          int hsegs = 1, int capsegs = 1);
