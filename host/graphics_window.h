#pragma once
// The drawing surface of a view: a frame buffer with depth, the primitives the scene renderer and
// the display callbacks draw with, and a record of the callbacks' draw calls.
#include "camera.h"
#include "ipoint.h"
#include "matrix3.h"
#include "max_types.h"
#include "point3.h"
#include <cstdint>
#include <vector>

enum ColorType { LINE_COLOR = 0, FILL_COLOR, TEXT_COLOR, CLEAR_COLOR };

// The host's marker kinds; the SM_ ones are the small variants.
enum MarkerType {
    POINT_MRKR = 0,
    HOLLOW_BOX_MRKR,
    PLUS_SIGN_MRKR,
    ASTERISK_MRKR,
    X_MRKR,
    BIG_BOX_MRKR,
    CIRCLE_MRKR,
    TRIANGLE_MRKR,
    DIAMOND_MRKR,
    SM_HOLLOW_BOX_MRKR,
    SM_CIRCLE_MRKR,
    SM_TRIANGLE_MRKR,
    SM_DIAMOND_MRKR,
    DOT_MRKR,
    SM_DOT_MRKR,
};

// Render limits: with GW_Z_BUFFER lines and markers are hidden behind nearer surfaces.
constexpr DWORD GW_Z_BUFFER = 1u << 0;

struct FrameBuffer {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // row by row from the top, 4 bytes a pixel
    std::vector<float> depth;  // camera depth of the nearest surface, +inf where none

    void resize(int w, int h);
    void clear(uint8_t r, uint8_t g, uint8_t b);
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// One marker or polyline call as a display callback made it.
struct GWDrawCall {
    enum Kind { Marker, Polyline } kind = Marker;
    Point3 color;                    // the line colour at the time of the call
    MarkerType marker = POINT_MRKR;  // markers
    std::vector<Point3> points;      // as passed, in the space of the window transform
    std::vector<Point3> pointColors; // polylines given per-point colours
    bool closed = false;
    bool edgeFlags = false; // polylines given edge flags
    Matrix3 transform;      // the window transform at the time of the call
};

class GraphicsWindow {
public:
    GraphicsWindow();

    // Points handed to the drawing calls are taken in the space of this transform (object to world).
    void setTransform(const Matrix3& m) { transform_ = m; }
    Matrix3 getTransform() const { return transform_; }

    void setColor(ColorType t, float r, float g, float b);
    void setColor(ColorType t, const Point3& c) { setColor(t, c.x, c.y, c.z); }
    Point3 getColor(ColorType t) const;

    void setRndLimits(DWORD limits) { rndLimits_ = limits; }
    DWORD getRndLimits() const { return rndLimits_; }

    void marker(Point3* xyz, MarkerType type);
    // ct points joined in order (and back to the first when closed); rgb, when given, holds a
    // colour per point, blended along each segment; es (edge flags) is accepted and not needed.
    void polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es);

    // Projection of a point in the window transform's space. transPoint gives window coordinates as
    // floats (z the camera depth); wTransPoint integer window coordinates (origin top left, y down)
    // with z the depth scaled to 24 bits; hTransPoint the same with y up from the bottom row. All
    // return the clip flags of the point.
    DWORD transPoint(const Point3* in, Point3* out) const;
    DWORD wTransPoint(const Point3* in, IPoint3* out) const;
    DWORD hTransPoint(const Point3* in, IPoint3* out) const;

    int getWinSizeX() const { return fb_.width; }
    int getWinSizeY() const { return fb_.height; }

    const std::vector<GWDrawCall>& drawCalls() const { return calls_; }
    void clearDrawCalls() { calls_.clear(); }

    // Used by the view that owns the window.
    void setView(const ViewCamera& cam, int width, int height);
    const ViewProjection& projection() const { return proj_; }
    FrameBuffer& frameBuffer() { return fb_; }
    const FrameBuffer& frameBuffer() const { return fb_; }
    // The state a redraw starts from: identity transform, white lines, z-buffered, no calls.
    void beginFrame();

    // Scene drawing, not recorded: a triangle with per-corner colours (camera space), lit by the
    // caller; and a world-space line segment.
    struct ShadedVertex {
        Point3 cam;   // camera-space position
        Point3 color; // 0..1
        float u = 0.0f, v = 0.0f;
    };
    struct Texture {
        int width = 0, height = 0;
        const unsigned char* rgba = nullptr; // row by row from the top
    };
    void drawTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c, float shade,
                      const Texture* tex = nullptr);
    void drawWorldLine(const Point3& a, const Point3& b, const Point3& ca, const Point3& cb, bool zTest);

private:
    void drawCameraLine(Point3 a, Point3 b, Point3 ca, Point3 cb, bool zTest);
    void plot(int x, int y, float z, const Point3& c, bool zTest);
    Point3 toCamera(const Point3& p) const { return (p * transform_) * proj_.worldToCamera(); }

    Matrix3 transform_;
    Point3 colors_[4];
    DWORD rndLimits_ = GW_Z_BUFFER;
    ViewProjection proj_;
    FrameBuffer fb_;
    std::vector<GWDrawCall> calls_;
};
