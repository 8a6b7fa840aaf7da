/*
 * Draws small scenes into a 256 by 128 view and checks the pixels, depths, clip flags and recorded
 * draw calls that come out. The fixture gives each test an empty scene and one view with a top
 * camera of simple scale, so expected window positions can be worked out by hand. Tests either
 * project points directly through the view's graphics window, or add nodes, ask the interface for
 * a redraw and read the frame back. The interface is shared by all tests, so what one leaves in it
 * has to be cleared before the next.
 */
#include "host/interface.h"
#include "host/object.h"
#include "host/png_image.h"
#include "host/spline_shape.h"
#include "host/viewport.h"
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <filesystem>

namespace {

// Top view, 8 pixels per unit: window x = 128 + 8 x, y = 64 - 8 y (exact in floats).
ViewCamera topCamera() {
    ViewCamera c;
    c.perspective = false;
    c.position = Point3(0, 0, 50);
    c.target = Point3(0, 0, 0);
    c.up = Point3(0, 1, 0);
    // 256 pixels across 32 units give the 8 pixels per unit; the view then covers x from -16 to 16
    // and y from -8 to 8.
    c.orthoWidth = 32;
    // Depth is 50 - z for this camera, so points above z = 49.9 are too near and points below z =
    // -50 too far.
    c.hither = 0.1f;
    c.yon = 100;
    return c;
}

// A flat quad in the plane z, spanning [x0, x1] x [y0, y1].
INode* makeQuad(float x0, float y0, float x1, float y1, float z, Mtl* mtl) {
    // The corners run counter-clockwise seen from +z, where the top camera stands, and the two
    // triangles share the diagonal from corner 0 to corner 2. A null material is allowed and
    // leaves the node without one.
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(4);
    m.verts = {Point3(x0, y0, z), Point3(x1, y0, z), Point3(x1, y1, z), Point3(x0, y1, z)};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    INode* n = GetCOREInterface()->CreateObjectNode(tri);
    n->SetMtl(mtl);
    return n;
}

// The tolerance is per channel on the 0 to 255 scale; alpha is not looked at.
bool closeTo(const uint8_t* px, int r, int g, int b, int tol = 2) {
    return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

// The view belongs to the interface: it is created before each test and destroyed by the next
// SetUp, so tests must not delete it.
class Viewports : public ::testing::Test {
protected:
    void SetUp() override {
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        // The first view is destroyed until none is left, so a view made by an earlier test is not
        // drawn along with this one.
        while (ip->NumViews() > 0)
            ip->DestroyView(ip->GetView(0));
        view = ip->CreateView(256, 128);
        view->SetCamera(topCamera());
        view->SetBackground(0, 0, 0);
    }
    void TearDown() override {
        // Callbacks are registered by pointer and live on a test's stack. A test that stops early
        // would leave them registered, and the next redraw would call objects that no longer
        // exist. FALSE selects those run after the scene, TRUE those run before it.
        for (auto* cb : GetCOREInterface()->ViewportDisplayCallbacks(FALSE))
            GetCOREInterface()->UnRegisterViewportDisplayCallback(FALSE, cb);
        for (auto* cb : GetCOREInterface()->ViewportDisplayCallbacks(TRUE))
            GetCOREInterface()->UnRegisterViewportDisplayCallback(TRUE, cb);
    }
    ViewExp* view = nullptr;
};

// Points outside the view still get window coordinates, along with the flags of the sides they
// miss. For example, x = -17 gives 128 - 136 = -8 with CLIP_LEFT, z = 49.95 has depth 0.05, nearer
// than 0.1, and z = -60 has depth 110, beyond 100.
TEST_F(Viewports, OrthographicProjectionAndClipFlags) {
    GraphicsWindow* gw = view->getGW();
    struct Case {
        Point3 p;
        int x, y;
        DWORD flags;
    } cases[] = {
        {Point3(0, 0, 0), 128, 64, 0},
        {Point3(1, 2, 3), 136, 48, 0},
        {Point3(-15.5f, -7.5f, 0), 4, 124, 0},
        {Point3(-17, 0, 0), -8, 64, CLIP_LEFT},
        {Point3(17, 0, 0), 264, 64, CLIP_RIGHT},
        {Point3(0, 9, 0), 128, -8, CLIP_TOP},
        {Point3(0, -9, 0), 128, 136, CLIP_BOTTOM},
        {Point3(-17, 9, 0), -8, -8, CLIP_LEFT | CLIP_TOP},
        {Point3(0, 0, 49.95f), 128, 64, CLIP_HITHER},
        {Point3(0, 0, -60), 128, 64, CLIP_YON},
    };
    for (const Case& c : cases) {
        IPoint3 w, h;
        EXPECT_EQ(gw->wTransPoint(&c.p, &w), c.flags) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(w.x, c.x);
        EXPECT_EQ(w.y, c.y);
        gw->hTransPoint(&c.p, &h);
        // The last row is 127, so window row 48 becomes 79 here.
        EXPECT_EQ(h.y, 127 - c.y) << "device rows count up from the bottom";
    }
    // Nearer points get smaller depths.
    Point3 nearP(0, 0, 10), farP(0, 0, -10);
    IPoint3 a, b;
    gw->wTransPoint(&nearP, &a);
    gw->wTransPoint(&farP, &b);
    EXPECT_LT(a.z, b.z);
}

TEST_F(Viewports, ProjectionTakesPointsInTheWindowTransform) {
    GraphicsWindow* gw = view->getGW();
    // The translation takes (1, 2, 3) to (3, 1, 3), which projects to x = 152 and y = 56.
    gw->setTransform(TransMatrix(Point3(2, -1, 0)));
    Point3 p(1, 2, 3);
    IPoint3 w;
    gw->wTransPoint(&p, &w);
    EXPECT_EQ(w.x, 128 + 8 * 3);
    EXPECT_EQ(w.y, 64 - 8 * 1);
}

// The camera looks along +y, so depth is y + 10. At depth 10 the 128 pixels of half the width
// cover 10 units, or 12.8 pixels per unit: x = 5 lands at 128 + 64 = 192. At depth 20 the scale
// halves, so x = 10 lands there as well.
TEST_F(Viewports, PerspectiveProjection) {
    ViewCamera c;
    c.perspective = true;
    c.position = Point3(0, -10, 0);
    c.target = Point3(0, 0, 0);
    c.up = Point3(0, 0, 1);
    c.fov = 1.5707964f; // 90 degrees across: the edges are at x = +-depth
    c.hither = 1;
    c.yon = 1000;
    view->SetCamera(c);
    GraphicsWindow* gw = view->getGW();
    struct Case {
        Point3 p;
        float x, y; // window coordinates as floats
        DWORD flags;
    } cases[] = {
        {Point3(0, 0, 0), 128, 64, 0},
        {Point3(5, 0, 0), 192, 64, 0},    // half way to the right edge at depth 10
        {Point3(10, 10, 0), 192, 64, 0},  // same direction, twice as far
        {Point3(0, 0, 2.5f), 128, 32, 0}, // half way up (half the height is 5 at depth 10)
        {Point3(-11, 0, 0), 0, 0, CLIP_LEFT},
        {Point3(0, -9.5f, 0), 128, 64, CLIP_HITHER},
        {Point3(0, 1000, 0), 128, 64, CLIP_YON},
    };
    for (const Case& k : cases) {
        Point3 out;
        EXPECT_EQ(gw->transPoint(&k.p, &out), k.flags) << k.p.x << "," << k.p.y << "," << k.p.z;
        // A point clipped at the side is checked for its flag alone; the zeros in its row of the
        // table are not expected coordinates. Points clipped in depth lie on the axis here and
        // must still project to the centre.
        if (k.flags == 0 || k.flags == CLIP_HITHER || k.flags == CLIP_YON) {
            EXPECT_NEAR(out.x, k.x, 1e-3);
            EXPECT_NEAR(out.y, k.y, 1e-3);
        }
    }
}

TEST_F(Viewports, FramingABoxShowsAllOfIt) {
    Box3 box(Point3(-3, 40, -2), Point3(9, 52, 30));
    for (bool persp : {true, false}) {
        ViewCamera c;
        c.perspective = persp;
        c.position = Point3(50, -20, 60);
        c.target = Point3(0, 0, 0);
        view->SetCamera(c);
        // The camera starts out aimed at the origin, away from the box, so the framing has to move
        // it to bring all eight corners into view.
        view->ZoomExtents(box);
        GraphicsWindow* gw = view->getGW();
        Box2 rect;
        for (int i = 0; i < 8; ++i) {
            Point3 p = box[i];
            IPoint3 w;
            EXPECT_EQ(gw->wTransPoint(&p, &w), 0u)
                << "corner " << i << (persp ? " perspective" : " orthographic");
            // Gathers the projected corners into their bounding rectangle, whose height is then
            // required to pass 42 pixels, a third of the window in whole numbers.
            rect += IPoint2(w.x, w.y);
        }
        // Not lost in the middle either.
        EXPECT_GT(rect.h(), 128 / 3) << (persp ? "perspective" : "orthographic");
        // The dot product of two unit vectors is 1 when they point the same way; (-50, 20, -60) is
        // the original direction from position to target.
        Point3 dir = Normalize(view->GetCamera().target - view->GetCamera().position);
        EXPECT_NEAR(DotProd(dir, Normalize(Point3(-50, 20, -60))), 1.0f, 1e-5f)
            << "the direction of view is kept";
    }
}

TEST_F(Viewports, MeshesAreShadedWithDepth) {
    // Drawn in both orders: the nearer quad wins either way.
    for (bool nearFirst : {true, false}) {
        // Removes the quads of the previous pass, which would otherwise still be drawn and hide
        // the effect of the order. The view and its camera stay in use.
        GetCOREInterface()->ResetScene();
        Mtl* red = NewStdMat("red", Color(1, 0, 0));
        Mtl* blue = NewStdMat("blue", Color(0, 0, 1));
        if (nearFirst) {
            makeQuad(-4, -4, 4, 4, 5, red);
            makeQuad(-8, -6, 8, 6, 0, blue);
        } else {
            makeQuad(-8, -6, 8, 6, 0, blue);
            makeQuad(-4, -4, 4, 4, 5, red);
        }
        GetCOREInterface()->ForceCompleteRedraw();
        const uint8_t* centre = view->pixel(128, 64);
        EXPECT_GT(centre[0], 100) << "near red quad in front";
        EXPECT_EQ(centre[2], 0);
        const uint8_t* ring = view->pixel(128 + 8 * 6, 64); // x = 6: only the blue quad
        EXPECT_GT(ring[2], 100);
        EXPECT_EQ(ring[0], 0);
        EXPECT_TRUE(closeTo(view->pixel(2, 2), 0, 0, 0)) << "background outside the quads";
        // Depths are stored row by row, 256 to a row, as distances from the camera: the red quad
        // at z = 5 is 50 - 5 = 45 away. Where nothing was drawn the depth stays infinite.
        EXPECT_NEAR(view->depth()[64 * 256 + 128], 45.0f, 1e-3f);
        EXPECT_TRUE(std::isinf(view->depth()[2 * 256 + 2]));
    }
}

TEST_F(Viewports, ColourSources) {
    // Vertex colours win over the material; a node without a material is grey; hidden nodes vanish.
    INode* coloured = makeQuad(-12, -4, -4, 4, 0, NewStdMat("red", Color(1, 0, 0)));
    Mesh& m = static_cast<TriObject*>(coloured->GetObjectRef())->GetMesh();
    m.setNumVertCol(4);
    for (auto& c : m.vertCol)
        c = Point3(0, 1, 0);
    // The colour faces match the mesh faces one for one, but index into the vertex colours instead
    // of the vertices.
    m.setNumVCFaces(2);
    m.vcFace[0] = TVFace(0, 1, 2);
    m.vcFace[1] = TVFace(0, 2, 3);
    makeQuad(-2, -4, 2, 4, 0, nullptr);
    INode* hidden = makeQuad(4, -4, 12, 4, 0, NewStdMat("blue", Color(0, 0, 1)));
    hidden->Hide(true);
    GetCOREInterface()->RedrawViews(0);

    // Pixel 64 is x = -8, the middle of the coloured quad. Its material is red, so a red channel
    // of zero shows that the vertex colour replaces the material's colour instead of mixing with
    // it.
    const uint8_t* v = view->pixel(128 - 64, 64);
    EXPECT_GT(v[1], 100);
    EXPECT_EQ(v[0], 0);
    const uint8_t* g = view->pixel(128, 64);
    EXPECT_GT(g[0], 60);
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
    // Pixel 192 is x = 8, the middle of the hidden quad, so the background must show.
    EXPECT_TRUE(closeTo(view->pixel(128 + 64, 64), 0, 0, 0));
}

TEST_F(Viewports, TexturedMaterialWithCutOut) {
    Mtl* mtl = NewStdMat("tex", Color(1, 1, 1));
    // Left half opaque yellow, right half transparent.
    mtl->texWidth = 2;
    mtl->texHeight = 1;
    // Two RGBA texels: opaque yellow, then blue with zero alpha. The blue would show up in the
    // frame if alpha were ignored.
    mtl->texRGBA = {255, 255, 0, 255, 0, 0, 255, 0};
    INode* n = makeQuad(-8, -4, 8, 4, 0, mtl);
    Mesh& m = static_cast<TriObject*>(n->GetObjectRef())->GetMesh();
    m.setMapSupport(1);
    m.Map(1).setNumVerts(4);
    // The first coordinate goes from 0 at the left edge to 1 at the right. Pixel 96 is x = -4, a
    // quarter of the way across and in the yellow texel; pixel 160 is three quarters across, in
    // the transparent one.
    m.Map(1).tv = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    m.Map(1).tf = {TVFace(0, 1, 2), TVFace(0, 2, 3)};
    GetCOREInterface()->RedrawViews(0);
    const uint8_t* left = view->pixel(128 - 32, 64);
    EXPECT_GT(left[0], 100);
    EXPECT_EQ(left[0], left[1]);
    EXPECT_EQ(left[2], 0);
    EXPECT_TRUE(closeTo(view->pixel(128 + 32, 64), 0, 0, 0)) << "cut out where the texture is transparent";
}

TEST_F(Viewports, ShapesAreDrawnAsLines) {
    auto* shape = new SplineShape;
    Spline3D* s = shape->shape.NewSpline();
    for (Point3 p : {Point3(-10, 0, 0), Point3(10, 0, 0)})
        s->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, p, p, p));
    shape->shape.UpdateSels();
    INode* n = GetCOREInterface()->CreateObjectNode(shape);
    n->SetMtl(NewStdMat("white", Color(1, 1, 1)));
    GetCOREInterface()->RedrawViews(0);
    // The outer samples are x = -9 and x = 9, just inside the knots at -10 and 10. Full white is
    // expected, so lines take the material's colour without shading.
    for (int x : {128 - 72, 128, 128 + 72})
        EXPECT_TRUE(closeTo(view->pixel(x, 64), 255, 255, 255)) << x;
    EXPECT_TRUE(closeTo(view->pixel(128, 40), 0, 0, 0));
    // Pixel 228 is x = 12.5, past the knot at 10.
    EXPECT_TRUE(closeTo(view->pixel(128 + 100, 64), 0, 0, 0)) << "the line ends at its last knot";
}

// Notes what it saw of the frame when the host called it, and draws one line.
class Recorder : public ViewportDisplayCallback {
public:
    // Keeps a pointer to the caller's log, which must outlive the recorder; several recorders
    // share one log, so it shows the order of their calls.
    Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void Display(TimeValue, ViewExp* vpt, int) override {
        // The centre pixel lies on the test's red quad but off the line drawn below, which runs
        // along y = 1, or row 56. Its red channel therefore tells whether the scene has been drawn
        // yet, whatever earlier callbacks drew.
        const uint8_t* c = vpt->pixel(128, 64);
        log_->push_back(name_ + (c[0] > 0 ? " after scene" : " before scene"));
        GraphicsWindow* gw = vpt->getGW();
        // Fails if the transform set at the end of an earlier callback is still in force.
        EXPECT_TRUE(gw->getTransform().IsIdentity());
        // At z = 10 the line is nearer than the quad at z = 0, so the depth test does not hide it.
        Point3 pts[2] = {Point3(-12, 1, 10), Point3(12, 1, 10)};
        gw->setColor(LINE_COLOR, 0, 1, 0);
        gw->polyline(2, pts, nullptr, FALSE, nullptr);
        gw->setTransform(TransMatrix(Point3(5, 5, 5))); // must not leak into the next callback
    }
    void GetViewportRect(TimeValue, ViewExp*, Rect* rect) override { rect->SetEmpty(); }
    BOOL Foreground() override { return FALSE; }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST_F(Viewports, CallbacksRunAroundTheScene) {
    makeQuad(-8, -6, 8, 6, 0, NewStdMat("red", Color(1, 0, 0)));
    std::vector<std::string> log;
    Recorder pre(&log, "pre"), post(&log, "post"), post2(&log, "post2");
    Interface* ip = GetCOREInterface();
    ip->RegisterViewportDisplayCallback(TRUE, &pre);
    ip->RegisterViewportDisplayCallback(FALSE, &post);
    ip->RegisterViewportDisplayCallback(FALSE, &post2);
    // Registering the same callback again must not add a second call: the log expects one entry
    // for it and the draw record three lines in all.
    ip->RegisterViewportDisplayCallback(FALSE, &post); // once is enough
    ViewExp* dead = ip->CreateView(256, 128);
    dead->SetCamera(topCamera());
    // The view gets the same size and camera as the live one, so being marked dead is what keeps
    // callbacks from drawing in it.
    dead->SetAlive(false);

    ip->RedrawViews(0);
    EXPECT_EQ(log, (std::vector<std::string>{"pre before scene", "post after scene", "post2 after scene"}));
    // The pre-scene line lies under the quad's pixels; the post-scene ones over them.
    const uint8_t* onLine = view->pixel(128, 64 - 8);
    EXPECT_TRUE(closeTo(onLine, 0, 255, 0));
    // One polyline from each of the three callbacks; the quad itself does not count as a recorded
    // call.
    EXPECT_EQ(view->getGW()->drawCalls().size(), 3u);
    EXPECT_TRUE(dead->getGW()->drawCalls().empty()) << "a dead view is not drawn";

    ip->UnRegisterViewportDisplayCallback(FALSE, &post);
    ip->UnRegisterViewportDisplayCallback(FALSE, &post2);
    ip->UnRegisterViewportDisplayCallback(TRUE, &pre);
    ip->RedrawViews(0);
    EXPECT_TRUE(view->getGW()->drawCalls().empty()) << "each redraw starts a new record";
    // With the callbacks gone, the pixel where the green line was shows the red quad again.
    EXPECT_GT(view->pixel(128, 64 - 8)[0], 100);
}

TEST_F(Viewports, SuspendedRedrawsRenderNothing) {
    makeQuad(-8, -6, 8, 6, 0, NewStdMat("red", Color(1, 0, 0)));
    Interface* ip = GetCOREInterface();
    ip->DisableSceneRedraw();
    // A redraw asked for while redraws are suspended is dropped, not put off: the centre is still
    // black after they are enabled again, until the next request.
    ip->RedrawViews(0);
    ip->EnableSceneRedraw();
    EXPECT_EQ(view->pixel(128, 64)[0], 0);
    ip->RedrawViews(0);
    EXPECT_GT(view->pixel(128, 64)[0], 100);
}

TEST_F(Viewports, MarkersAndPolylines) {
    GraphicsWindow* gw = view->getGW();
    // No scene is redrawn in this test, so the frame is cleared by hand to give the pixel checks a
    // known black background.
    view->getGW()->frameBuffer().clear(0, 0, 0);
    gw->setColor(LINE_COLOR, 1, 0, 0);
    Point3 p(0, 0, 0);
    // The marker sits on pixel (128, 64) with its tips two pixels away: (130, 64) and (128, 62)
    // are lit, while the centre and (131, 64) are not.
    gw->marker(&p, SM_DIAMOND_MRKR);
    EXPECT_TRUE(closeTo(view->pixel(130, 64), 255, 0, 0));
    EXPECT_TRUE(closeTo(view->pixel(128, 62), 255, 0, 0));
    EXPECT_TRUE(closeTo(view->pixel(128, 64), 0, 0, 0)) << "the diamond is hollow";
    EXPECT_TRUE(closeTo(view->pixel(131, 64), 0, 0, 0));

    // Per-point colours blend along the segment; a closed polyline returns to its start.
    Point3 tri[3] = {Point3(-10, -5, 0), Point3(10, -5, 0), Point3(0, 5, 0)};
    Point3 rgb[3] = {Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0)};
    int es[3] = {1, 1, 1};
    // The corners land on pixels (48, 104), (208, 104) and (128, 24). The samples at 50 and 206
    // are two pixels in from the ends of the 160-pixel bottom edge, so they are almost pure red
    // and pure blue.
    gw->polyline(3, tri, rgb, TRUE, es);
    const uint8_t* nearStart = view->pixel(128 - 78, 64 + 40);
    const uint8_t* nearEnd = view->pixel(128 + 78, 64 + 40);
    EXPECT_GT(nearStart[0], 200);
    EXPECT_LT(nearStart[2], 50);
    EXPECT_GT(nearEnd[2], 200);
    EXPECT_LT(nearEnd[0], 50);
    const uint8_t* closing = view->pixel(128 - 40, 64); // on the edge from (0, 5) back to (-10, -5)
    // The sample is halfway along the closing edge, where green and red are each about half
    // strength; their sum is tested because neither channel alone is strong.
    EXPECT_GT(closing[0] + closing[1], 200);

    const auto& calls = gw->drawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, GWDrawCall::Marker);
    EXPECT_EQ(calls[0].marker, SM_DIAMOND_MRKR);
    EXPECT_EQ(calls[0].color, Point3(1, 0, 0));
    EXPECT_EQ(calls[1].kind, GWDrawCall::Polyline);
    EXPECT_TRUE(calls[1].closed);
    EXPECT_TRUE(calls[1].edgeFlags);
    // The closing edge is recorded by the closed flag and not by repeating the first point, so
    // there are three points and not four.
    ASSERT_EQ(calls[1].points.size(), 3u);
    EXPECT_EQ(calls[1].points[2], Point3(0, 5, 0));
    ASSERT_EQ(calls[1].pointColors.size(), 3u);
    EXPECT_EQ(calls[1].pointColors[1], Point3(0, 0, 1));
}

TEST_F(Viewports, LinesBehindSurfacesAreHidden) {
    makeQuad(-8, -6, 8, 6, 0, NewStdMat("red", Color(1, 0, 0)));
    GetCOREInterface()->RedrawViews(0);
    GraphicsWindow* gw = view->getGW();
    gw->setColor(LINE_COLOR, 0, 1, 0);
    // At z = -1 the line has depth 51, one unit behind the quad's 50. It reaches to x = 12 and the
    // quad to 8, so the sample at x = 10 sees the line with nothing in front of it.
    Point3 below[2] = {Point3(-12, 2, -1), Point3(12, 2, -1)};
    gw->polyline(2, below, nullptr, FALSE, nullptr);
    EXPECT_GT(view->pixel(128, 48)[0], 100) << "hidden under the quad";
    EXPECT_TRUE(closeTo(view->pixel(128 + 80, 48), 0, 255, 0)) << "visible beside it";
    // Clearing the limits turns the depth test off for what is drawn next, so the same line now
    // covers the quad.
    gw->setRndLimits(0);
    gw->polyline(2, below, nullptr, FALSE, nullptr);
    EXPECT_TRUE(closeTo(view->pixel(128, 48), 0, 255, 0)) << "drawn over everything without the z-buffer";
}

TEST_F(Viewports, PngRoundTrip) {
    if (!HavePNG()) GTEST_SKIP() << "built without libpng";
    makeQuad(-8, -6, 8, 6, 0, NewStdMat("red", Color(1, 0, 0)));
    GetCOREInterface()->RedrawViews(0);
    std::string dir = TENDRILLA_BINARY_DIR "/test-output";
    // Creates a single level, so the parent directory must exist; a directory left by an earlier
    // run is not an error.
    std::filesystem::create_directory(dir);
    std::string path = dir + "/viewport.png", error;
    ASSERT_TRUE(SavePNG(*view, path, &error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(LoadPNG(path, &w, &h, &rgba, &error)) << error;
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    // PNG is lossless, so the bytes must match exactly, alpha included.
    EXPECT_EQ(rgba, view->pixels());

    // The folder in between does not exist, so the file cannot be opened; the message must name
    // the path that failed.
    std::string bad = dir + "/no-such-folder/viewport.png";
    EXPECT_FALSE(SavePNG(*view, bad, &error));
    EXPECT_NE(error.find(bad), std::string::npos);
    // A text file that can be read but is not an image must be refused for its content, not
    // reported as missing.
    EXPECT_FALSE(LoadPNG(TENDRILLA_SOURCE_DIR "/CMakeLists.txt", &w, &h, &rgba, &error));
    EXPECT_NE(error.find("not a PNG"), std::string::npos);
}

} // namespace
