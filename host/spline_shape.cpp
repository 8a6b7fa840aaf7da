/*
 * Implements the knot splines, the shape that owns them and the scene object that wraps the shape.
 * Edits to a spline only mark its Bezier points stale; ComputeBezPoints rebuilds handles and
 * control points together, and interpolation and bounding boxes call it when needed. A shape owns
 * its splines and copies them deeply, which is what makes a cloned object independent. The spline
 * shape class is registered with the host during static initialisation.
 */
#include "spline_shape.h"
#include <algorithm>

// ---- Spline3D ----

void Spline3D::NewSpline() {
    knots_.clear();
    bez_.clear();
    closed_ = false;
    bezValid_ = false;
}

int Spline3D::AddKnot(const SplineKnot& k, int where) {
    bezValid_ = false;
    if (where < 0 || where >= KnotCount()) {
        knots_.push_back(k);
        return KnotCount() - 1;
    }
    knots_.insert(knots_.begin() + where, k);
    return where;
}

BOOL Spline3D::DeleteKnot(int i) {
    if (i < 0 || i >= KnotCount()) return FALSE;
    knots_.erase(knots_.begin() + i);
    bezValid_ = false;
    return TRUE;
}

void Spline3D::SetKnot(int i, const SplineKnot& k) {
    // An index out of range, negative ones included, throws std::out_of_range, unlike DeleteKnot,
    // which returns FALSE.
    knots_.at(static_cast<size_t>(i)) = k;
    bezValid_ = false;
}

void Spline3D::SetClosed(BOOL closed) {
    // Closing adds a segment and changes the neighbours of the end knots, so the points go stale,
    // but only if the state really changes.
    if (closed_ != (closed != 0)) bezValid_ = false;
    closed_ = closed != 0;
}

int Spline3D::Segments() const {
    int n = KnotCount();
    if (n < 2) return 0;
    // Four knots give 3 segments open and 4 closed; two knots joined in a closed spline give 2,
    // there and back.
    return closed_ ? n : n - 1;
}

void Spline3D::ComputeBezPoints() {
    const int n = KnotCount();
    // Handles of knots that do not carry their own.
    for (int i = 0; i < n; ++i) {
        SplineKnot& k = knots_[static_cast<size_t>(i)];
        const Point3 p = k.Knot();
        // Corner and auto knots have their stored handles overwritten on each rebuild, while the
        // Bezier types keep the handles they were given.
        if (k.Ktype() == KTYPE_CORNER) {
            k.SetInVec(p);
            k.SetOutVec(p);
        } else if (k.Ktype() == KTYPE_AUTO) {
            bool hasPrev = closed_ ? n > 1 : i > 0;
            bool hasNext = closed_ ? n > 1 : i < n - 1;
            // Adding n before the modulo keeps the index from going negative: with 4 knots, the
            // knot before 0 is 3.
            Point3 prev = hasPrev ? knots_[static_cast<size_t>((i + n - 1) % n)].Knot() : p;
            Point3 next = hasNext ? knots_[static_cast<size_t>((i + 1) % n)].Knot() : p;
            if (hasPrev && hasNext) {
                // Smooth: one tangent through the knot, each handle a third of its chord long.
                Point3 dir = FNormalize(next - prev);
                // For knots at x = 0, 3 and 9, the direction at the middle one is +x, its in
                // handle lies at 3 - 3/3 = 2 and its out handle at 3 + 6/3 = 5.
                k.SetInVec(p - dir * (Length(p - prev) / 3.0f));
                k.SetOutVec(p + dir * (Length(next - p) / 3.0f));
            } else {
                // An open end points its one handle at its neighbour.
                k.SetInVec(hasPrev ? p + (prev - p) / 3.0f : p);
                k.SetOutVec(hasNext ? p + (next - p) / 3.0f : p);
            }
        }
    }
    const int segs = Segments();
    bez_.assign(static_cast<size_t>(segs) * 4, Point3());
    for (int s = 0; s < segs; ++s) {
        const SplineKnot& a = knots_[static_cast<size_t>(s)];
        // The modulo only matters for a closed spline, where the last segment ends at knot 0.
        const SplineKnot& b = knots_[static_cast<size_t>((s + 1) % n)];
        Point3* c = &bez_[static_cast<size_t>(s) * 4];
        Point3 p0 = a.Knot(), p1 = b.Knot();
        c[0] = p0;
        c[3] = p1;
        // The knot a segment starts from decides whether it is a line; the type of its end knot
        // plays no part.
        if (a.Ltype() == LTYPE_LINE) {
            // A line segment ignores the handles; thirds of the chord keep it straight and evenly
            // parameterised.
            c[1] = p0 + (p1 - p0) / 3.0f;
            c[2] = p0 + (p1 - p0) * (2.0f / 3.0f);
        } else {
            c[1] = a.OutVec();
            c[2] = b.InVec();
        }
    }
    bezValid_ = true;
}

// Returns null while the points are stale, so call ComputeBezPoints after an edit. The pointer
// leads into the spline's own storage and must not be kept across a rebuild.
const Point3* Spline3D::GetSegmentBezier(int seg) const {
    if (!bezValid_ || seg < 0 || seg >= Segments()) return nullptr;
    return &bez_[static_cast<size_t>(seg) * 4];
}

Point3 Spline3D::InterpBezier3D(int seg, float u) {
    if (!bezValid_) ComputeBezPoints();
    const Point3* c = GetSegmentBezier(seg);
    // With fewer than two knots, or a segment out of range, the first knot stands in for the
    // curve, or a default point if there are no knots.
    if (!c) return KnotCount() > 0 ? GetKnotPoint(0) : Point3();
    float v = 1.0f - u;
    // The weights sum to 1 for any u; at u = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    return c[0] * (v * v * v) + c[1] * (3.0f * v * v * u) + c[2] * (3.0f * v * u * u) + c[3] * (u * u * u);
}

Box3 Spline3D::GetBoundingBox(const Matrix3* tm) {
    if (!bezValid_) ComputeBezPoints();
    Box3 b;
    b.Init();
    // The curve lies inside the hull of its control points.
    for (const SplineKnot& k : knots_) b += tm ? k.Knot() * (*tm) : k.Knot();
    for (const Point3& p : bez_) b += tm ? p * (*tm) : p;
    return b;
}

// ---- BezierShape ----

BezierShape::BezierShape(const BezierShape& o) { *this = o; }

BezierShape& BezierShape::operator=(const BezierShape& o) {
    // Self-assignment has to stop here, since clearing the list below would destroy the source.
    if (this == &o) return *this;
    splines_.clear();
    for (const auto& s : o.splines_) splines_.push_back(std::make_unique<Spline3D>(*s));
    splineCount = static_cast<int>(splines_.size());
    vertSel = o.vertSel;
    segSel = o.segSel;
    polySel = o.polySel;
    // The stamp is not copied from the source; this shape's own stamp moves on instead.
    InvalidateGeomCache();
    return *this;
}

void BezierShape::NewShape() {
    splines_.clear();
    splineCount = 0;
    vertSel.clear();
    segSel.clear();
    polySel.clear();
    InvalidateGeomCache();
}

Spline3D* BezierShape::AddSpline(Spline3D* s) {
    if (!s) return nullptr;
    // From here the shape deletes the spline, so the same pointer must not be added twice.
    // Selection sets and the cache stamp stay as they were until UpdateSels and
    // InvalidateGeomCache are called.
    splines_.emplace_back(s);
    splineCount = static_cast<int>(splines_.size());
    return s;
}

Spline3D* BezierShape::NewSpline(int initialKnotType, int drawType, int paramType) {
    return AddSpline(new Spline3D(initialKnotType, drawType, paramType));
}

BOOL BezierShape::DeleteSpline(int index) {
    if (index < 0 || index >= splineCount) return FALSE;
    // This deletes the spline, so pointers to it become invalid; pointers to the other splines
    // still hold, though their indices after this one drop by one.
    splines_.erase(splines_.begin() + index);
    splineCount = static_cast<int>(splines_.size());
    return TRUE;
}

// Kept flags stay at their positions and new ones start false. An open spline of 4 knots gets 12
// vertex entries and 3 segment entries.
void BezierShape::UpdateSels(BOOL save) {
    auto fit = [save](std::vector<bool>& sel, size_t size) {
        if (!save) sel.clear();
        sel.resize(size, false);
    };
    vertSel.resize(splines_.size());
    segSel.resize(splines_.size());
    for (size_t i = 0; i < splines_.size(); ++i) {
        fit(vertSel[i], static_cast<size_t>(splines_[i]->KnotCount()) * 3);
        fit(segSel[i], static_cast<size_t>(splines_[i]->Segments()));
    }
    fit(polySel, splines_.size());
}

void BezierShape::InvalidateGeomCache() { ++cacheStamp_; }

Box3 BezierShape::GetBoundingBox(const Matrix3* tm) {
    Box3 b;
    b.Init();
    for (auto& s : splines_) b += s->GetBoundingBox(tm);
    return b;
}

// ---- SplineShape and its class ----

Box3 SplineShape::GetDeformBBox(TimeValue, const Matrix3* tm) { return shape.GetBoundingBox(tm); }

Object* SplineShape::Clone() {
    auto* s = new SplineShape;
    // The assignment copies every spline, so editing the clone leaves this object alone.
    s->shape = shape;
    return s;
}

namespace {
class SplineShapeClassDesc : public ClassDesc {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new SplineShape; }
    const MCHAR* ClassName() override { return _M("Editable Spline"); }
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    Class_ID ClassID() override { return SPLINESHAPE_CLASS_ID; }
    const MCHAR* Category() override { return _M(""); }
};

// Spline shapes can also be made by class, as any host class can.
const bool g_registered = [] {
    // Create returns a void pointer made from a SplineShape pointer, so it must be cast back to
    // that type before it is converted to Object. The descriptor is a function-local static, built
    // on first use, so this can run during static initialisation.
    RegisterObjectClass(SHAPE_CLASS_ID, SPLINESHAPE_CLASS_ID,
                        [] { return static_cast<Object*>(static_cast<SplineShape*>(GetSplineShapeDescriptor()->Create())); });
    return true;
}();
} // namespace

ClassDesc* GetSplineShapeDescriptor() {
    static SplineShapeClassDesc desc;
    return &desc;
}
