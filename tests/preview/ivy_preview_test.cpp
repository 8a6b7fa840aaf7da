/*
 * Checks the viewport preview of the ivy roots, both as recorded draw calls and as pixels in the
 * frame buffer. The fixture starts each test with a new model and a single 256 by 128 view seen
 * from above at 8 pixels per unit, so window positions can be worked out by hand. Tests put roots
 * straight into the model, then either register the preview by script and redraw the views, or
 * call Display and GetViewportRect on the model's callback directly. Host, script interface and
 * script output are shared by the whole process, which is why the fixture resets them. Two further
 * tests use a box: one saves a picture, the other grows ivy on it.
 */
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "script/ivy_session.h"
#include "host/object.h"
#include "host/png_image.h"
#include "preview/ivy_callback.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"
#include "host/script_output.h"
#include "host/viewport.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <filesystem>
#include <vector>

namespace {

FPInterface* ivy() {
    return GetCOREInterfaceByName("ZB_Ivy");
}
FPValue call(const std::string& name, std::vector<FPValue> args = {}) {
    return script::call(ivy(), name, args);
}
// Fetched anew at each use, because initIvy puts another model in place and a reference kept
// across it would point at the old one.
IvySession& model() {
    return *ivyInterface().model;
}

// Top view, 8 pixels per unit: window x = 128 + 8 x, y = 64 - 8 y (exact in floats).
ViewCamera topCamera() {
    // 32 units across 256 pixels give the 8 pixels per unit. The camera looks down from z = 50, so
    // a node at z = 60 is behind it. With y as up, (1, 1, 0) lands at window (136, 56).
    ViewCamera c;
    c.perspective = false;
    c.position = Point3(0, 0, 50);
    c.target = Point3(0, 0, 0);
    c.up = Point3(0, 1, 0);
    c.orthoWidth = 32;
    c.hither = 0.1f;
    c.yon = 100;
    return c;
}

// Appends one root to the model. The list must not be empty, since front() needs an element; a
// single position gives a root of one node.
void addRoot(const std::vector<Point3>& positions) {
    GrowthNode first;
    first.position = positions.front();
    roots::appendRoot(model().roots, first, 0);
    for (size_t i = 1; i < positions.size(); ++i) {
        GrowthNode n;
        n.position = positions[i];
        roots::appendNode(model().roots.back(), n);
    }
}

// Ten nodes on a zigzag, two units (16 pixels) apart: every node is found by its position.
std::vector<Point3> tenNodes() {
    // x runs from -9 to 9, which is window x 56 to 200, so the whole zigzag is inside the view.
    // The coordinates are exact in floats, which lets decode find them with ==.
    std::vector<Point3> p;
    for (int i = 0; i < 10; ++i)
        p.push_back(Point3(-9.0f + 2.0f * i, (i % 2) ? 1.0f : -1.0f, 0.0f));
    return p;
}

// The recorded calls as "M<k>" (marker at node k) and "L<k>" (segment k to k+1), checking the
// style of each on the way.
std::vector<std::string> decode(const std::vector<GWDrawCall>& calls, const std::vector<Point3>& nodes) {
    // Gives -1 for a point that is no node. The entry then reads M-1 or L-1, which no expected
    // list contains.
    auto index = [&](const Point3& p) {
        auto it = std::find(nodes.begin(), nodes.end(), p);
        return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
    };
    std::vector<std::string> out;
    for (const GWDrawCall& c : calls) {
        if (c.kind == GWDrawCall::Marker) {
            EXPECT_EQ(c.marker, SM_DIAMOND_MRKR);
            EXPECT_EQ(c.color, Point3(1, 0, 0));
            out.push_back("M" + std::to_string(index(c.points.at(0))));
        } else {
            EXPECT_EQ(c.color, Point3(0, 1, 0));
            EXPECT_FALSE(c.closed);
            EXPECT_FALSE(c.edgeFlags);
            EXPECT_TRUE(c.pointColors.empty());
            // ASSERT macros cannot be used in a function that returns a value, so the check goes
            // on after a failure. The at() calls then throw on a short list instead of reading
            // past its end.
            EXPECT_EQ(c.points.size(), 2u);
            int k = index(c.points.at(0));
            EXPECT_EQ(index(c.points.at(1)), k + 1) << "a segment joins a node to the next";
            out.push_back("L" + std::to_string(k));
        }
    }
    return out;
}

// Builds the list decode should return: at each drawn node its marker, then the segment to the
// very next node, not to the next drawn one. The last node starts no segment. With step 4 and ten
// nodes this gives M0 L0 M4 L4 M8 L8. The step must be at least 1, or the loop would not end; the
// cases with steps 0 and -4 therefore pass 1 here.
std::vector<std::string> expected(int step, bool lines, bool points, int n = 10) {
    std::vector<std::string> out;
    for (int k = 0; k < n; k += step) {
        if (points) out.push_back("M" + std::to_string(k));
        if (lines && k + 1 < n) out.push_back("L" + std::to_string(k));
    }
    return out;
}

// Pixels are four bytes each, and pred gets a pointer to the first of the four.
int countPixels(const ViewExp& v, bool (*pred)(const uint8_t*)) {
    int n = 0;
    for (size_t i = 0; i < v.pixels().size(); i += 4)
        n += pred(&v.pixels()[i]) ? 1 : 0;
    return n;
}
// One channel must be strong and the other two weak, so the greyish box and background of the
// picture test count neither as red nor as green.
bool isRed(const uint8_t* p) {
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
bool isGreen(const uint8_t* p) {
    return p[1] > 200 && p[0] < 60 && p[2] < 60;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        // Removes view 0 until none is left, so views made by earlier tests take no part in
        // redraws.
        while (ip->NumViews() > 0)
            ip->DestroyView(ip->GetView(0));
        call("initIvy");
        view = ip->CreateView(256, 128);
        view->SetCamera(topCamera());
        view->SetBackground(0, 0, 0);
        // Cleared last, so the text a test reads does not include what the setup wrote.
        script_output().clear();
    }
    // The callback is a member of the model, while the host's list of callbacks carries on into
    // the next test.
    void TearDown() override { preview::detach(model()); }

    ViewExp* view = nullptr;
};

// Runs one set of roots through several steps and modes. Step 9 reaches the last node, which has a
// marker but no segment; step 20 goes past the end and leaves only node 0 with its segment.
TEST_F(Preview, DrawsEveryNthNodeInTheChosenModes) {
    struct Case {
        int step;
        bool lines, points;
        std::vector<std::string> want;
    } cases[] = {
        {1, true, true, expected(1, true, true)},
        {3, true, true, {"M0", "L0", "M3", "L3", "M6", "L6", "M9"}},
        {9, true, true, {"M0", "L0", "M9"}},
        {20, true, true, {"M0", "L0"}},
        {0, true, true, expected(1, true, true)}, // a step below 1 is drawn as 1
        {-4, true, true, expected(1, true, true)},
        {1, true, false, expected(1, true, false)},
        {3, false, true, {"M0", "M3", "M6", "M9"}},
        {1, false, false, {}},
    };
    addRoot(tenNodes());
    call("registerDisplayRedraw");
    for (const Case& c : cases) {
        call("setDrawEveryNth", {FPValue::Int(c.step)});
        call("setDisplayMode", {FPValue::Bool(c.lines), FPValue::Bool(c.points)});
        // The comparison below takes in the whole list, so it also shows that a redraw records
        // afresh and keeps nothing of the previous case.
        GetCOREInterface()->RedrawViews(0);
        EXPECT_EQ(decode(view->getGW()->drawCalls(), tenNodes()), c.want)
            << "step " << c.step << " lines " << c.lines << " points " << c.points;
    }
    EXPECT_EQ(model().drawEveryNth, 1) << "the setter keeps what the script gave";
    // The stored value stays negative; as the cases above show, the limit of 1 applies when
    // drawing.
    call("setDrawEveryNth", {FPValue::Int(-4)});
    EXPECT_EQ(model().drawEveryNth, -4);
}

// Roots of one and two nodes get no markers or segments, yet their positions widen the viewport
// rectangle.
TEST_F(Preview, ShortRootsAreNotDrawnButCountForTheRectangle) {
    addRoot({Point3(-10, 6, 0)});
    addRoot({Point3(10, -6, 0), Point3(11, -6, 0)});
    std::vector<Point3> three = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 1, 0)};
    addRoot(three);
    model().previewCallback.Display(0, view, 0);
    EXPECT_EQ(decode(view->getGW()->drawCalls(), three),
              (std::vector<std::string>{"M0", "L0", "M1", "L1", "M2"}));

    // The root of three nodes lies inside the extent of the short ones, so the edges come from
    // roots that are not drawn: left is 128 - 80 - 8 = 40, right is 128 + 88 + 8 = 224.
    Rect r;
    model().previewCallback.GetViewportRect(0, view, &r);
    // x from -10 to 11 and y from -6 to 6, 8 pixels of margin.
    EXPECT_EQ(r, Rect(IPoint2(128 - 80 - 8, 64 - 48 - 8), IPoint2(128 + 88 + 8, 64 + 48 + 8)));
}

TEST_F(Preview, NothingToDrawWithoutRoots) {
    model().previewCallback.Display(0, view, 0);
    EXPECT_TRUE(view->getGW()->drawCalls().empty());
    // Starts out non-empty, so an empty result proves that the call wrote to it.
    Rect r(IPoint2(1, 2), IPoint2(3, 4));
    model().previewCallback.GetViewportRect(0, view, &r);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(script_output().text(), "");
}

// The rectangle is the projected box of the nodes plus 8 pixels on each side. For "inside", x from
// -2 to 3 gives 112 to 152 and so 104 to 160; y from -1 to 2 gives 48 to 72 and so 40 to 80. It is
// not cut to the window: x = -20 gives -32 and a left edge of -40. It is empty when the whole box
// lies beyond one side or behind the camera, but not when nodes on opposite sides span the view.
TEST_F(Preview, RectangleAroundTheProjectedBox) {
    struct Case {
        const char* name;
        std::vector<Point3> nodes;
        bool empty;
        Rect want;
    } cases[] = {
        {"inside",
         {Point3(1, 2, 0), Point3(3, -1, 0.5f), Point3(-2, 0, 1)},
         false,
         Rect(IPoint2(104, 40), IPoint2(160, 80))},
        {"one node", {Point3(1, 1, 0)}, false, Rect(IPoint2(128, 48), IPoint2(144, 64))},
        {"partly off the left",
         {Point3(-20, 0, 0), Point3(0, 1, 0)},
         false,
         Rect(IPoint2(-40, 48), IPoint2(136, 72))},
        {"either side, none inside",
         {Point3(-20, 0, 0), Point3(20, 0, 0)},
         false,
         Rect(IPoint2(-40, 56), IPoint2(296, 72))},
        {"all left", {Point3(-20, 0, 0), Point3(-18, 3, 0)}, true, Rect()},
        {"all above", {Point3(0, 9, 0), Point3(5, 12, 0)}, true, Rect()},
        {"all behind the camera", {Point3(0, 0, 60), Point3(1, 1, 70)}, true, Rect()},
    };
    GraphicsWindow* gw = view->getGW();
    for (const Case& c : cases) {
        roots::clear(model().roots);
        // Each position becomes a root of its own, so the box has to be gathered across roots.
        for (const Point3& p : c.nodes)
            addRoot({p});
        // A leftover transform, as other drawing could leave it. Unless GetViewportRect resets it,
        // the result would shift by 3 units, which is 24 pixels.
        gw->setTransform(TransMatrix(Point3(3, 3, 3)));
        Rect r(IPoint2(1, 2), IPoint2(3, 4));
        model().previewCallback.GetViewportRect(0, view, &r);
        EXPECT_TRUE(gw->getTransform().IsIdentity()) << c.name;
        if (c.empty)
            EXPECT_TRUE(r.IsEmpty()) << c.name;
        else
            EXPECT_EQ(r, c.want) << c.name << ": " << r.left << " " << r.top << " " << r.right << " "
                                 << r.bottom;
    }
}

// A view that is not alive and a null view are treated alike: one line of script output per call,
// nothing drawn, and the caller's rectangle left as it was.
TEST_F(Preview, DeadViewportsAreReported) {
    addRoot(tenNodes());
    ViewExp* dead = GetCOREInterface()->CreateView(64, 64);
    dead->SetAlive(false);
    // The cast gives both list elements the same type; a bare nullptr would stop the compiler from
    // deducing the list.
    for (ViewExp* v : {dead, static_cast<ViewExp*>(nullptr)}) {
        script_output().clear();
        model().previewCallback.Display(0, v, 0);
        EXPECT_EQ(script_output().text(), "Doing Display() on inactive viewport!\n");
        Rect r(IPoint2(1, 2), IPoint2(3, 4));
        model().previewCallback.GetViewportRect(0, v, &r);
        EXPECT_EQ(r, Rect(IPoint2(1, 2), IPoint2(3, 4))) << "left untouched";
        EXPECT_EQ(script_output().text(),
                  "Doing Display() on inactive viewport!\nDoing GetViewportRect() on inactive viewport!\n");
    }
    EXPECT_TRUE(dead->getGW()->drawCalls().empty());
    // The host itself does not draw in dead views, so a redraw reports nothing.
    script_output().clear();
    // The dead view is still among the host's views here, so this redraw has to pass over it.
    call("registerDisplayRedraw");
    GetCOREInterface()->RedrawViews(0);
    EXPECT_EQ(script_output().text(), "");
}

TEST_F(Preview, RegisteringAndUnregistering) {
    Interface* ip = GetCOREInterface();
    // Counts how often this model's callback is in the host's list, so a double entry would show
    // as 2.
    auto registered = [&] {
        auto l = ip->ViewportDisplayCallbacks(FALSE);
        return static_cast<int>(std::count(l.begin(), l.end(), &model().previewCallback));
    };
    // Never registered: unregistering still clears the views with a complete redraw.
    int complete = ip->CompleteRedrawCount(), redraws = ip->RedrawViewsCount();
    call("unregisterDisplayRedraw");
    EXPECT_EQ(ip->CompleteRedrawCount(), complete + 1);
    EXPECT_EQ(registered(), 0);

    addRoot(tenNodes());
    call("registerDisplayRedraw");
    // A second registration must not add a second entry, or the preview would be drawn twice in a
    // redraw.
    call("registerDisplayRedraw");
    EXPECT_EQ(registered(), 1);
    EXPECT_TRUE(ip->ViewportDisplayCallbacks(TRUE).empty()) << "drawn after the scene";
    EXPECT_EQ(ip->CompleteRedrawCount(), complete + 1) << "registering does not redraw";
    EXPECT_EQ(ip->RedrawViewsCount(), redraws);
    ip->RedrawViews(0);
    EXPECT_GT(countPixels(*view, isRed), 0);

    call("unregisterDisplayRedraw");
    EXPECT_EQ(registered(), 0);
    // One complete redraw for each of the two unregister calls, and none from registering.
    EXPECT_EQ(ip->CompleteRedrawCount(), complete + 2);
    EXPECT_EQ(countPixels(*view, isRed), 0) << "the complete redraw took the preview away";
    EXPECT_TRUE(view->getGW()->drawCalls().empty());
}

TEST_F(Preview, ReplacedModelLeavesTheViews) {
    addRoot(tenNodes());
    call("registerDisplayRedraw");
    call("initIvy");
    // This is the check that matters. The new model has no roots, so empty draw calls alone would
    // not tell whether the old model's callback had gone.
    EXPECT_TRUE(GetCOREInterface()->ViewportDisplayCallbacks(FALSE).empty());
    GetCOREInterface()->RedrawViews(0);
    EXPECT_TRUE(view->getGW()->drawCalls().empty());
}

TEST_F(Preview, NodesShowInTheFrameBuffer) {
    std::vector<Point3> nodes = tenNodes();
    addRoot(nodes);
    GetCOREInterface()->RedrawViews(0);
    EXPECT_EQ(countPixels(*view, isRed) + countPixels(*view, isGreen), 0) << "nothing before registering";

    call("registerDisplayRedraw");
    GetCOREInterface()->RedrawViews(0);
    GraphicsWindow* gw = view->getGW();
    for (size_t k = 0; k < nodes.size(); ++k) {
        IPoint3 c;
        // Zero means no clip flags: the node is inside the view, so the pixels read around it
        // exist.
        ASSERT_EQ(gw->wTransPoint(&nodes[k], &c), 0u);
        int red = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                red += isRed(view->pixel(c.x + dx, c.y + dy)) ? 1 : 0;
        EXPECT_GE(red, 4) << "marker of node " << k;
        // Only red is ruled out here. From an odd node the segment runs right and down in the
        // window, so it may well pass through this pixel.
        EXPECT_FALSE(isRed(view->pixel(c.x + 6, c.y + 6)));
        if (k + 1 < nodes.size()) {
            // Neighbouring nodes are 16 pixels apart in both directions, so the middle is 8 from
            // each and clear of their markers. The 3 by 3 search allows for rounding of the line.
            Point3 mid = (nodes[k] + nodes[k + 1]) * 0.5f;
            IPoint3 m;
            gw->wTransPoint(&mid, &m);
            int green = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    green += isGreen(view->pixel(m.x + dx, m.y + dy)) ? 1 : 0;
            EXPECT_GE(green, 1) << "segment " << k;
        }
    }
    // Fewer than 3276 pixels, a tenth of the view, may be coloured.
    EXPECT_EQ(countPixels(*view, isRed) + countPixels(*view, isGreen) < 256 * 128 / 10, true)
        << "only near the nodes";
}

// A closed box of triangles, made by hand: centre c, half size h.
INode* makeBox(const Point3& c, float h, Mtl* mtl) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(8);
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is (+h, -h,
    // +h) from the centre.
    for (int i = 0; i < 8; ++i)
        m.verts[static_cast<size_t>(i)] = c + Point3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
    // Each row runs counter-clockwise as seen from outside, so the normals point outwards;
    // reversing a row would turn that side inwards.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    m.setNumFaces(12);
    for (int q = 0; q < 6; ++q) {
        // Splits the quad along the diagonal from its first to its third corner: {0, 2, 3, 1}
        // becomes 0 2 3 and 0 3 1, which keeps the winding.
        m.faces[static_cast<size_t>(2 * q)].setVerts(quads[q][0], quads[q][1], quads[q][2]);
        m.faces[static_cast<size_t>(2 * q + 1)].setVerts(quads[q][0], quads[q][2], quads[q][3]);
    }
    INode* n = GetCOREInterface()->CreateObjectNode(tri);
    // mtl may be null, as in the growth test, which needs no material.
    n->SetMtl(mtl);
    return n;
}

TEST_F(Preview, SavesAPictureOfThePreviewOverAShadedBox) {
    if (!HavePNG()) GTEST_SKIP() << "built without libpng";
    makeBox(Point3(0, 0, 20), 20, NewStdMat("stone", Color(0.55f, 0.5f, 0.45f)));
    // A strand up the front face (y = -20) and one over the top, a little off the surface.
    std::vector<Point3> front, top;
    // The box spans -20 to 20 in x and y and 0 to 40 in z. This strand climbs from z = 1 to 37.8,
    // 0.3 in front of the face, so the surface does not hide it.
    for (int i = 0; i < 24; ++i)
        front.push_back(Point3(-12.0f + 4.0f * std::sin(i * 0.6f), -20.3f, 1.0f + 1.6f * i));
    for (int i = 0; i < 12; ++i)
        top.push_back(Point3(-10.0f + 1.8f * i, -15.0f + 2.5f * std::cos(i * 0.8f), 40.3f));
    addRoot(front);
    addRoot(top);
    view->Resize(320, 240);
    ViewCamera cam;
    cam.position = Point3(45, -100, 70);
    cam.target = Point3(0, 0, 20);
    view->SetCamera(cam);
    view->SetBackground(0.27f, 0.27f, 0.27f);
    view->ZoomExtents(SceneBoundingBox(0));
    call("registerDisplayRedraw");
    GetCOREInterface()->RedrawViews(0);

    EXPECT_GT(countPixels(*view, isRed), 100);
    EXPECT_GT(countPixels(*view, isGreen), 100);
    // The box's faces take different shades of its colour.
    std::set<int> shades;
    for (size_t i = 0; i < view->pixels().size(); i += 4) {
        const uint8_t* p = &view->pixels()[i];
        // Picks out the box by its warm colour: red above blue by more than 5 and green above
        // blue. The grey background has equal channels, and pure red or green fails one of the
        // tests. Dividing by 8 groups nearby levels, so the set counts shades coarsely.
        if (p[0] > p[2] + 5 && p[1] > p[2] && p[0] < 200) shades.insert(p[0] / 8);
    }
    EXPECT_GE(shades.size(), 2u);

    std::string dir = TENDRILLA_BINARY_DIR "/test-output";
    // Makes just the last folder of the path, so the build folder must exist already. A folder
    // left from an earlier run is no error.
    std::filesystem::create_directory(dir);
    std::string path = dir + "/preview.png", error;
    ASSERT_TRUE(SavePNG(*view, path, &error)) << error;
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(LoadPNG(path, &w, &h, &back, &error)) << error;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // PNG is lossless, so the picture read back must match the view byte for byte.
    EXPECT_EQ(back, view->pixels());
}

TEST_F(Preview, GrowthThatBranchesRedraws) {
    INode* box = makeBox(Point3(0, 0, 50), 50, nullptr);
    ASSERT_TRUE(call("setClimbNode", {FPValue::Node(box)}).b);
    // On the front face (y = -50) of a box that stands on z = 0, one unit above its lower edge.
    Point3 seed(0, -50, 1);
    call("setSeedPos", {FPValue::PtRef(&seed)});
    // Steps are tiny next to the default branch distance (in world units): lift that limit.
    script::set_property(ivy(), "distancereduction", FPValue::Float(0));
    call("registerDisplayRedraw");
    Interface* ip = GetCOREInterface();
    int branched = 0;
    // Stops after the second branch; 400 only bounds the loop if growth does not branch.
    for (int i = 0; i < 400 && branched < 2; ++i) {
        int rootsBefore = static_cast<int>(model().roots.size());
        int redraws = ip->RedrawViewsCount() + ip->CompleteRedrawCount();
        call("grow");
        bool didBranch = static_cast<int>(model().roots.size()) > rootsBefore;
        int after = ip->RedrawViewsCount() + ip->CompleteRedrawCount();
        // Holds in both directions: a step that adds a root must redraw, and one that does not
        // must leave the views alone. Both counters are summed, so either kind of redraw counts.
        EXPECT_EQ(after > redraws, didBranch) << "grow " << i;
        if (didBranch) {
            ++branched;
            // The redraw showed the nodes as they were after the step.
            int nodes = 0;
            // Roots under three nodes are not drawn, so a branch that has just started adds no
            // markers yet.
            for (const IvyRoot& r : model().roots)
                if (r.nodes.size() >= 3) nodes += static_cast<int>(r.nodes.size());
            int markers = 0;
            for (const GWDrawCall& c : view->getGW()->drawCalls())
                markers += c.kind == GWDrawCall::Marker ? 1 : 0;
            EXPECT_EQ(markers, nodes);
        }
    }
    EXPECT_GE(branched, 1) << "no branch in 400 steps";
}

} // namespace
