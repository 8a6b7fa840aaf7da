/*
 * Draws the scene into a view's frame buffer and keeps the list of views. A redraw sets the
 * camera, clears the frame, runs the pre-scene callbacks, draws the visible nodes as lines or
 * shaded triangles, then runs the post-scene callbacks. The bounding box walks the nodes through
 * the same helpers, so it measures the geometry a redraw uses. A new size or camera goes to the
 * graphics window at once, which keeps its projection in step with the view.
 */
#include "viewport.h"
#include "call_lock.h"
#include "interface.h"
#include "object.h"
#include "spline_shape.h"
#include <algorithm>
#include <cmath>

// Sizes below 1 become 1, here and in Resize, so the projection never gets a zero or negative
// size.
ViewExp::ViewExp(int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    // Looking at the origin from the front and a little above, as a new perspective view does.
    camera_.position = Point3(0.0f, -160.0f, 90.0f);
    camera_.target = Point3(0.0f, 0.0f, 0.0f);
    gw_.setView(camera_, width_, height_);
}

void ViewExp::Resize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    gw_.setView(camera_, width_, height_);
}

void ViewExp::SetCamera(const ViewCamera& cam) {
    camera_ = cam;
    gw_.setView(camera_, width_, height_);
}

void ViewExp::ZoomExtents(const Box3& box, float margin) {
    // Going through SetCamera also updates the graphics window; setting camera_ alone would leave
    // the old projection there until the next redraw.
    SetCamera(FrameBox(camera_, box, width_, height_, margin));
}

namespace {
const Point3 kDefaultGrey(0.6f, 0.6f, 0.6f);
const Point3 kShapeColor(0.9f, 0.75f, 0.35f);

Point3 toPoint(const Color& c) {
    return Point3(c.r, c.g, c.b);
}

// The mesh a node draws, converting when its object has none of its own. `owned` is set when
// the caller must release the converted object.
Mesh* nodeMesh(Object* obj, TimeValue t, Object*& owned) {
    owned = nullptr;
    if (Mesh* m = obj->GetRenderMesh(t)) return m;
    // A shape without a render mesh is refused even if it could convert to triangles.
    if (obj->SuperClassID() == SHAPE_CLASS_ID || !obj->CanConvertToType(triObjectClassID)) return nullptr;
    Object* conv = obj->ConvertToType(t, triObjectClassID);
    if (!conv) return nullptr;
    // A conversion that returns obj itself leaves nothing to release. Otherwise the mesh returned
    // below belongs to conv, so the caller must finish with it before deleting owned.
    if (conv != obj) owned = conv;
    return conv->GetRenderMesh(t);
}

SplineShape* nodeShape(Object* obj) {
    // The superclass alone does not prove the type that the cast needs, so both ids are compared.
    if (obj->SuperClassID() == SHAPE_CLASS_ID && obj->ClassID() == SPLINESHAPE_CLASS_ID)
        return static_cast<SplineShape*>(obj);
    return nullptr;
}

// Curved segments are drawn as this many straight pieces.
constexpr int kSegmentSteps = 8;

template <class F> void forEachShapeSegment(SplineShape& s, F&& fn) {
    BezierShape& shape = s.shape;
    for (int i = 0; i < shape.splineCount; ++i) {
        Spline3D* sp = shape.GetSpline(i);
        if (!sp || sp->KnotCount() == 0) continue;
        int segs = sp->Segments();
        // A spline without segments still yields one zero-length piece at its first knot, so that
        // it counts in the bounding box.
        if (segs <= 0) {
            Point3 p = sp->GetKnotPoint(0);
            fn(p, p);
            continue;
        }
        for (int seg = 0; seg < segs; ++seg) {
            Point3 prev = sp->InterpBezier3D(seg, 0.0f);
            // Parameters run 0.125, 0.25 and so on up to 1, each piece starting where the last one
            // ended.
            for (int k = 1; k <= kSegmentSteps; ++k) {
                Point3 p = sp->InterpBezier3D(seg, static_cast<float>(k) / kSegmentSteps);
                fn(prev, p);
                prev = p;
            }
        }
    }
}

void drawMesh(GraphicsWindow& gw, const Mesh& mesh, const Matrix3& objToWorld, const Mtl* mtl) {
    // The object's transform applies first, then world to camera. Vertices are converted once up
    // front because faces share them.
    const Matrix3 toCam = objToWorld * gw.projection().worldToCamera();
    std::vector<Point3> cam(mesh.verts.size());
    for (size_t i = 0; i < cam.size(); ++i)
        cam[i] = mesh.verts[i] * toCam;

    const bool vertexColors = !mesh.vertCol.empty() && mesh.vcFace.size() == mesh.faces.size();
    GraphicsWindow::Texture tex;
    // Vertex colours win over a texture. The pixel array must cover 4 bytes per pixel (64 by 64
    // needs 16384), and map 1 needs one entry per face because the loop below indexes it by face
    // number.
    const bool textured = !vertexColors && mtl && mtl->texWidth > 0 && mtl->texHeight > 0 &&
                          mtl->texRGBA.size() >= static_cast<size_t>(mtl->texWidth) * mtl->texHeight * 4 &&
                          mesh.mapSupport(1) && mesh.Map(1).tf.size() == mesh.faces.size();
    if (textured) {
        tex.width = mtl->texWidth;
        tex.height = mtl->texHeight;
        tex.rgba = mtl->texRGBA.data();
    }
    const Point3 base =
        textured ? Point3(1.0f, 1.0f, 1.0f) : (mtl ? toPoint(mtl->GetDiffuse()) : kDefaultGrey);
    // A light over the viewer's left shoulder, two-sided, with some ambient so that nothing is black.
    const Point3 light = Normalize(Point3(-0.35f, 0.5f, -1.0f));
    const int nv = static_cast<int>(cam.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        // Skips a face that points past the vertex array, since cam is indexed below without a
        // check.
        if (static_cast<int>(face.v[0]) >= nv || static_cast<int>(face.v[1]) >= nv ||
            static_cast<int>(face.v[2]) >= nv)
            continue;
        GraphicsWindow::ShadedVertex v[3];
        for (int k = 0; k < 3; ++k) {
            v[k].cam = cam[face.v[k]];
            v[k].color = base;
        }
        if (vertexColors) {
            const TVFace& cf = mesh.vcFace[f];
            for (int k = 0; k < 3; ++k)
                if (cf.t[k] < mesh.vertCol.size()) v[k].color = mesh.vertCol[cf.t[k]];
        }
        if (textured) {
            const MeshMap& map = mesh.Map(1);
            const TVFace& tf = map.tf[f];
            for (int k = 0; k < 3; ++k)
                if (tf.t[k] < map.tv.size()) {
                    v[k].u = map.tv[tf.t[k]].x;
                    v[k].v = map.tv[tf.t[k]].y;
                }
        }
        // The normal is in camera space, like the light, so the light moves with the viewer. fabs
        // makes the winding of the face irrelevant, and the shade runs from 0.25 edge-on to the
        // light up to 1 facing it.
        Point3 n = Normalize(CrossProd(v[1].cam - v[0].cam, v[2].cam - v[0].cam));
        float shade = 0.25f + 0.75f * std::fabs(DotProd(n, light));
        gw.drawTriangle(v[0], v[1], v[2], shade, textured ? &tex : nullptr);
    }
}

void runCallbacks(ViewExp& view, TimeValue t, BOOL preScene) {
    GraphicsWindow& gw = *view.getGW();
    // A copy: a callback may unregister itself while it draws.
    for (ViewportDisplayCallback* cb : GetCOREInterface()->ViewportDisplayCallbacks(preScene)) {
        // Each callback starts from the identity transform, whatever the one before it set.
        gw.setTransform(Matrix3(TRUE));
        cb->Display(t, &view, 0);
    }
}
} // namespace

void RenderView(ViewExp& view, TimeValue t) {
    GraphicsWindow& gw = *view.getGW();
    gw.setView(view.GetCamera(), view.Width(), view.Height());
    gw.beginFrame();
    Point3 bg = view.GetBackground();
    auto byte = [](float v) {
        // Clamps, then rounds to nearest: 0.27 becomes 68.85, plus 0.5 is 69.35, stored as 69.
        return static_cast<uint8_t>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f);
    };
    gw.frameBuffer().clear(byte(bg.x), byte(bg.y), byte(bg.z));

    runCallbacks(view, t, TRUE);
    for (INode* node : GetCOREInterface()->GetSceneNodes()) {
        if (node->IsHidden()) continue;
        Object* obj = node->EvalWorldState(t).obj;
        if (!obj) continue;
        Matrix3 tm = node->GetObjTMAfterWSM(t);
        if (SplineShape* s = nodeShape(obj)) {
            Point3 c = node->GetMtl() ? toPoint(node->GetMtl()->GetDiffuse()) : kShapeColor;
            forEachShapeSegment(
                *s, [&](const Point3& a, const Point3& b) { gw.drawWorldLine(a * tm, b * tm, c, c, true); });
            continue;
        }
        Object* owned = nullptr;
        if (Mesh* mesh = nodeMesh(obj, t, owned)) drawMesh(gw, *mesh, tm, node->GetMtl());
        // Must follow the drawing, because the mesh is part of the converted object.
        if (owned) owned->DeleteThis();
    }
    gw.setTransform(Matrix3(TRUE));
    // Keeps the colour and limits set by pre-scene callbacks from reaching the post-scene ones.
    // Between callbacks of one pass only the transform is reset.
    gw.setColor(LINE_COLOR, 1.0f, 1.0f, 1.0f);
    gw.setRndLimits(GW_Z_BUFFER);
    runCallbacks(view, t, FALSE);
}

Box3 SceneBoundingBox(TimeValue t) {
    Box3 box;
    // The choice of nodes and conversions matches RenderView; change both together, or the bounds
    // will no longer fit the picture.
    for (INode* node : GetCOREInterface()->GetSceneNodes()) {
        if (node->IsHidden()) continue;
        Object* obj = node->EvalWorldState(t).obj;
        if (!obj) continue;
        Matrix3 tm = node->GetObjTMAfterWSM(t);
        if (SplineShape* s = nodeShape(obj)) {
            forEachShapeSegment(*s, [&](const Point3& a, const Point3& b) {
                box += a * tm;
                box += b * tm;
            });
            continue;
        }
        Object* owned = nullptr;
        if (Mesh* mesh = nodeMesh(obj, t, owned))
            for (const Point3& v : mesh->verts)
                box += v * tm;
        if (owned) owned->DeleteThis();
    }
    return box;
}

ViewExp* Interface::CreateView(int width, int height) {
    // views_ owns the view; the returned pointer is good until DestroyView removes it.
    views_.emplace_back(new ViewExp(width, height));
    return views_.back().get();
}

void Interface::DestroyView(ViewExp* view) {
    for (auto it = views_.begin(); it != views_.end(); ++it)
        if (it->get() == view) {
            // Later views move down one index, so a number used with GetView may then mean another
            // view.
            views_.erase(it);
            return;
        }
}

ViewExp* Interface::GetView(int i) const {
    return i >= 0 && i < static_cast<int>(views_.size()) ? views_[static_cast<size_t>(i)].get() : nullptr;
}

ViewExp& Interface::GetActiveViewExp() {
    if (views_.empty()) CreateView(640, 480);
    return *views_.front();
}

// The size is read again each round, so a view added by a callback is drawn in the same pass.
void Interface::RenderViews(bool) {
    // Both kinds of redraw render every live view completely: there is no partial update to save.
    // By index: a callback may add a view while the others are drawn.
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i]->IsAlive()) RenderView(*views_[i], time_);
    if (redrawListener_) {
        call_lock::Callout out;
        redrawListener_();
    }
}
