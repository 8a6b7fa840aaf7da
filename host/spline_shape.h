#pragma once
// Spline shapes: Bezier shapes made of open or closed splines with knots, and the spline shape
// object and class that carry them into the scene.
#include <memory>
#include <vector>
#include "box3.h"
#include "class_id.h"
#include "matrix3.h"
#include "object.h"
#include "plugin_classes.h"
#include "point3.h"

// Knot types: how the handles at a knot are formed.
constexpr int KTYPE_AUTO = 0;          // smooth, handles computed from the neighbours
constexpr int KTYPE_CORNER = 1;        // sharp, handles at the knot
constexpr int KTYPE_BEZIER = 2;        // smooth, handles given
constexpr int KTYPE_BEZIER_CORNER = 3; // handles given and independent

// Line types: how the segment leaving a knot is drawn.
constexpr int LTYPE_CURVE = 0;
constexpr int LTYPE_LINE = 1;

// Parameter types of a spline.
constexpr int PARM_UNIFORM = 0;
constexpr int PARM_ARCLENGTH = 1;
constexpr int PARM_CENTRIPETAL = 2;
constexpr int PARM_CUSTOM = 3;

class SplineKnot {
public:
    static constexpr int NUM_IDS = 9;

    SplineKnot() = default;
    // The nine integer identifiers (material and user ids) default to -1, the auxiliary word to 0.
    SplineKnot(int knotType, int lineType, const Point3& p, const Point3& in, const Point3& out, int id0 = -1,
               int id1 = -1, int id2 = -1, int id3 = -1, int id4 = -1, int id5 = -1, int id6 = -1, int id7 = -1,
               int id8 = -1, DWORD aux = 0)
        : ktype(knotType), ltype(lineType), point(p), inVec(in), outVec(out),
          ids{id0, id1, id2, id3, id4, id5, id6, id7, id8}, auxWord(aux) {}

    int Ktype() const { return ktype; }
    void SetKtype(int t) { ktype = t; }
    int Ltype() const { return ltype; }
    void SetLtype(int t) { ltype = t; }
    Point3 Knot() const { return point; }
    void SetKnot(const Point3& p) { point = p; }
    Point3 InVec() const { return inVec; }
    void SetInVec(const Point3& p) { inVec = p; }
    Point3 OutVec() const { return outVec; }
    void SetOutVec(const Point3& p) { outVec = p; }
    int GetId(int i) const { return ids[i]; }
    void SetId(int i, int v) { ids[i] = v; }
    DWORD GetAux() const { return auxWord; }
    void SetAux(DWORD a) { auxWord = a; }

private:
    int ktype = KTYPE_CORNER;
    int ltype = LTYPE_CURVE;
    Point3 point, inVec, outVec;
    int ids[NUM_IDS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    DWORD auxWord = 0;
};

class Spline3D {
public:
    explicit Spline3D(int initialKnotType = KTYPE_CORNER, int drawType = KTYPE_BEZIER, int paramType = PARM_UNIFORM)
        : kType_(initialKnotType), dType_(drawType), pType_(paramType) {}

    // Empties the spline: no knots, open.
    void NewSpline();
    // Inserts at position where (-1, or any position past the end, appends); returns the new
    // knot's index.
    int AddKnot(const SplineKnot& k, int where = -1);
    BOOL DeleteKnot(int i);
    int KnotCount() const { return static_cast<int>(knots_.size()); }
    SplineKnot GetKnot(int i) const { return knots_.at(static_cast<size_t>(i)); }
    void SetKnot(int i, const SplineKnot& k);
    Point3 GetKnotPoint(int i) const { return knots_.at(static_cast<size_t>(i)).Knot(); }
    int GetKnotType(int i) const { return knots_.at(static_cast<size_t>(i)).Ktype(); }
    int GetLineType(int i) const { return knots_.at(static_cast<size_t>(i)).Ltype(); }
    Point3 GetInVec(int i) const { return knots_.at(static_cast<size_t>(i)).InVec(); }
    Point3 GetOutVec(int i) const { return knots_.at(static_cast<size_t>(i)).OutVec(); }

    int InitialKnotType() const { return kType_; }
    int DrawType() const { return dType_; }
    int ParamType() const { return pType_; }

    void SetOpen() { SetClosed(FALSE); }
    void SetClosed(BOOL closed = TRUE);
    BOOL Closed() const { return closed_ ? TRUE : FALSE; }
    // An open spline of n knots has n - 1 segments; a closed one joins the last knot to the first.
    int Segments() const;

    // Brings the handles of corner and auto knots up to date and stores the four Bezier control
    // points of every segment; knots edited afterwards make them stale again.
    void ComputeBezPoints();
    bool BezPointsValid() const { return bezValid_; }
    // Control points (start, out handle, in handle, end) of a segment; ComputeBezPoints first.
    const Point3* GetSegmentBezier(int seg) const;
    // The point at u in [0, 1] along a segment (computes the Bezier points when stale).
    Point3 InterpBezier3D(int seg, float u);
    Box3 GetBoundingBox(const Matrix3* tm = nullptr);

private:
    int kType_, dType_, pType_;
    std::vector<SplineKnot> knots_;
    bool closed_ = false;
    bool bezValid_ = false;
    std::vector<Point3> bez_; // four per segment
};

class BezierShape {
public:
    BezierShape() = default;
    BezierShape(const BezierShape& o);
    BezierShape& operator=(const BezierShape& o);

    // Removes every spline.
    void NewShape();
    // The shape takes ownership of a spline allocated with new.
    Spline3D* AddSpline(Spline3D* s);
    Spline3D* NewSpline(int initialKnotType = KTYPE_CORNER, int drawType = KTYPE_BEZIER,
                        int paramType = PARM_UNIFORM);
    BOOL DeleteSpline(int index);
    Spline3D* GetSpline(int index) const { return splines_.at(static_cast<size_t>(index)).get(); }

    // Sizes the selection sets to the current splines and knots; save keeps what still fits.
    void UpdateSels(BOOL save = FALSE);
    void InvalidateGeomCache();
    unsigned geomCacheStamp() const { return cacheStamp_; }
    Box3 GetBoundingBox(const Matrix3* tm = nullptr);

    // Kept equal to the number of splines; read it, do not write it.
    int splineCount = 0;

    // Selections: per spline three entries per knot (in handle, knot, out handle) and one per
    // segment; one entry per spline.
    std::vector<std::vector<bool>> vertSel, segSel;
    std::vector<bool> polySel;

private:
    std::vector<std::unique_ptr<Spline3D>> splines_;
    unsigned cacheStamp_ = 0;
};

// Objects whose geometry is a shape rather than a surface.
class ShapeObject : public Object {
public:
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
};

class SplineShape : public ShapeObject {
public:
    Class_ID ClassID() override { return SPLINESHAPE_CLASS_ID; }
    std::string ClassName() override { return "Editable Spline"; }
    // A spline is not a surface: no conversion to a mesh.
    int CanConvertToType(Class_ID obtype) override { return obtype == SPLINESHAPE_CLASS_ID; }
    Object* ConvertToType(TimeValue, Class_ID obtype) override { return obtype == SPLINESHAPE_CLASS_ID ? this : nullptr; }
    Box3 GetDeformBBox(TimeValue t, const Matrix3* tm = nullptr) override;
    Object* Clone() override;

    BezierShape shape;
};

// The spline shape class: Create makes an empty spline shape object (loading or not).
ClassDesc* GetSplineShapeDescriptor();
