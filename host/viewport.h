#pragma once
// Views of the scene: a camera, a size, a graphics window with its frame buffer, and the display
// callbacks drawn in them.
#include "box2.h"
#include "box3.h"
#include "camera.h"
#include "fp.h"
#include "graphics_window.h"
#include "max_math.h"
#include "max_types.h"
#include <cstdint>
#include <vector>

class ViewExp;
struct Color;

class ViewportDisplayCallback : public InterfaceServer {
public:
    virtual void Display(TimeValue t, ViewExp* vpt, int flags) = 0;
    virtual void GetViewportRect(TimeValue t, ViewExp* vpt, Rect* rect) = 0;
    virtual BOOL Foreground() = 0;
};

class ViewExp {
public:
    ViewExp(int width, int height);
    virtual ~ViewExp() = default;

    bool IsAlive() const { return alive_; }
    void SetAlive(bool a) { alive_ = a; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Resize(int width, int height);

    GraphicsWindow* getGW() { return &gw_; }
    const GraphicsWindow* getGW() const { return &gw_; }

    const ViewCamera& GetCamera() const { return camera_; }
    void SetCamera(const ViewCamera& cam);
    BOOL IsPerspView() const { return camera_.perspective ? TRUE : FALSE; }
    float GetFOV() const { return camera_.fov; }
    // World to view (camera) space.
    void GetAffineTM(Matrix3& tm) const { tm = ViewMatrix(camera_); }
    // Frames the box from the current direction of view (see FrameBox).
    void ZoomExtents(const Box3& box, float margin = 1.1f);

    // The background a redraw clears to (0..1).
    void SetBackground(float r, float g, float b) { background_ = Point3(r, g, b); }
    Point3 GetBackground() const { return background_; }

    // The last rendered frame: RGBA8 row by row from the top, and the camera depth per pixel.
    const std::vector<uint8_t>& pixels() const { return gw_.frameBuffer().rgba; }
    const std::vector<float>& depth() const { return gw_.frameBuffer().depth; }
    const uint8_t* pixel(int x, int y) const { return gw_.frameBuffer().pixel(x, y); }

private:
    int width_, height_;
    bool alive_ = true;
    ViewCamera camera_;
    Point3 background_{0.27f, 0.27f, 0.27f};
    GraphicsWindow gw_;
};

// Renders one view as a redraw does: clears it, runs the pre-scene callbacks, draws the scene's
// meshes shaded and its shapes as lines, then runs the post-scene callbacks. The callbacks' draw
// calls are recorded on the view's graphics window; the scene's are not.
void RenderView(ViewExp& view, TimeValue t);

// World bounds of what the scene draws at time t (meshes and shapes of the visible nodes).
Box3 SceneBoundingBox(TimeValue t);
