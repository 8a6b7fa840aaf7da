/*
 * Draws markers, lines and textured triangles into a frame buffer in memory, with one depth per
 * pixel. Points are taken to camera space, cut or rejected there against the hither plane, and
 * then projected by proj_ to window pixels. Markers and polylines are also logged in calls_ with
 * the current colour and transform before any clipping, so a logged call may leave no pixels.
 * setView sets the projection and buffer size that later drawing uses; beginFrame resets the
 * transform, colours, limits and log but leaves the pixels alone.
 */
#include "graphics_window.h"
#include <algorithm>
#include <cmath>
#include <limits>

// Discards the old contents: pixels become transparent black and depths infinite, so that a finite
// depth passes the test. Negative sizes count as zero. The cast makes the products size_t, not
// int.
void FrameBuffer::resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    depth.assign(static_cast<size_t>(width) * height, std::numeric_limits<float>::infinity());
}

// Unlike resize, this leaves the pixels opaque.
void FrameBuffer::clear(uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    std::fill(depth.begin(), depth.end(), std::numeric_limits<float>::infinity());
}

namespace {
uint8_t toByte(float v) {
    // Written as a negated test so that NaN gives 0 as well.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Window coordinates as ints; far-off points are clamped so that the conversion stays defined.
int toInt(float v) {
    // NaN is the one value unequal to itself. Rounding down before the cast puts -0.3 in pixel -1,
    // outside the window; the cast alone would give pixel 0.
    if (!(v == v)) return 0;
    v = std::floor(v);
    if (v > 1.0e9f) return 1000000000;
    if (v < -1.0e9f) return -1000000000;
    return static_cast<int>(v);
}

struct Offset {
    int dx, dy;
};

// Appends one offset per step along the longer axis, both ends included: (-3, 0) to (3, 0) has n =
// 6 and gives 7 offsets. Lines that cross can add the same offset twice, which merely plots that
// pixel again.
void lineOffsets(std::vector<Offset>& out, int x0, int y0, int x1, int y1) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        float s = n == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(n);
        out.push_back({static_cast<int>(std::lround(x0 + (x1 - x0) * s)),
                       static_cast<int>(std::lround(y0 + (y1 - y0) * s))});
    }
}

// The pixels of a marker around its centre (y down).
std::vector<Offset> markerPixels(MarkerType type) {
    std::vector<Offset> px;
    auto box = [&](int r, bool filled) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (filled || std::abs(x) == r || std::abs(y) == r) px.push_back({x, y});
    };
    auto circle = [&](int r, bool filled) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x) {
                float d = std::sqrt(static_cast<float>(x * x + y * y));
                // The outline takes pixels less than half a pixel from the radius: for r = 3, (2,
                // 2) at 2.83 is in and (2, 3) at 3.61 is out.
                if (filled ? d <= r + 0.5f : std::fabs(d - r) < 0.5f) px.push_back({x, y});
            }
    };
    auto diamond = [&](int r) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (std::abs(x) + std::abs(y) == r) px.push_back({x, y});
    };
    // With y down, the apex (0, -r) is at the top and the base lies at y = r.
    auto triangle = [&](int r) {
        lineOffsets(px, -r, r, r, r);
        lineOffsets(px, -r, r, 0, -r);
        lineOffsets(px, r, r, 0, -r);
    };
    switch (type) {
    case POINT_MRKR:
        px.push_back({0, 0});
        break;
    case HOLLOW_BOX_MRKR:
        box(3, false);
        break;
    case PLUS_SIGN_MRKR:
        lineOffsets(px, -3, 0, 3, 0);
        lineOffsets(px, 0, -3, 0, 3);
        break;
    case ASTERISK_MRKR:
        lineOffsets(px, -3, 0, 3, 0);
        lineOffsets(px, 0, -3, 0, 3);
        lineOffsets(px, -2, -2, 2, 2);
        lineOffsets(px, -2, 2, 2, -2);
        break;
    case X_MRKR:
        lineOffsets(px, -3, -3, 3, 3);
        lineOffsets(px, -3, 3, 3, -3);
        break;
    case BIG_BOX_MRKR:
        box(4, false);
        break;
    case CIRCLE_MRKR:
        circle(3, false);
        break;
    case TRIANGLE_MRKR:
        triangle(3);
        break;
    case DIAMOND_MRKR:
        diamond(4);
        break;
    case SM_HOLLOW_BOX_MRKR:
        box(2, false);
        break;
    case SM_CIRCLE_MRKR:
        circle(2, false);
        break;
    case SM_TRIANGLE_MRKR:
        triangle(2);
        break;
    case SM_DIAMOND_MRKR:
        diamond(2);
        break;
    case DOT_MRKR:
        circle(2, true);
        break;
    case SM_DOT_MRKR:
        box(1, true);
        break;
    default:
        px.push_back({0, 0});
        break;
    }
    return px;
}
} // namespace

GraphicsWindow::GraphicsWindow() : transform_(TRUE) {
    beginFrame();
}

void GraphicsWindow::beginFrame() {
    transform_.IdentityMatrix();
    for (auto& c : colors_)
        c = Point3(1.0f, 1.0f, 1.0f);
    rndLimits_ = GW_Z_BUFFER;
    calls_.clear();
}

void GraphicsWindow::setView(const ViewCamera& cam, int width, int height) {
    proj_ = ViewProjection(cam, width, height);
    // At an unchanged size the old pixels and depths stay, so a new camera alone doesn't clear the
    // picture.
    if (fb_.width != width || fb_.height != height) fb_.resize(width, height);
}

void GraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    // The range check keeps the array index valid; other types are ignored here and read back as
    // black.
    if (t >= LINE_COLOR && t <= CLEAR_COLOR) colors_[t] = Point3(r, g, b);
}

Point3 GraphicsWindow::getColor(ColorType t) const {
    return t >= LINE_COLOR && t <= CLEAR_COLOR ? colors_[t] : Point3(0.0f, 0.0f, 0.0f);
}

// The point is written even when it is clipped, so callers must look at the flags before using it.
// A null out asks for the flags alone.
DWORD GraphicsWindow::transPoint(const Point3* in, Point3* out) const {
    Point3 c = toCamera(*in);
    if (out) *out = proj_.toWindow(c);
    return proj_.clipFlags(c);
}

DWORD GraphicsWindow::wTransPoint(const Point3* in, IPoint3* out) const {
    Point3 c = toCamera(*in);
    if (out) {
        Point3 w = proj_.toWindow(c);
        // Clamping keeps points before hither or beyond yon within the integer range 0 to
        // 16777215.
        float d = std::min(std::max(proj_.normalizedDepth(c.z), 0.0f), 1.0f);
        *out = IPoint3(toInt(w.x), toInt(w.y), static_cast<int>(d * 16777215.0f));
    }
    return proj_.clipFlags(c);
}

DWORD GraphicsWindow::hTransPoint(const Point3* in, IPoint3* out) const {
    DWORD f = wTransPoint(in, out);
    // Flips y to count up from the bottom row: in a buffer 480 high, 0 becomes 479.
    if (out) out->y = fb_.height - 1 - out->y;
    return f;
}

// Tests against the depth buffer but doesn't write to it, so a triangle drawn later can cover the
// pixel even from behind it. Lines and markers meant to lie over surfaces must therefore come
// after them. With a stored depth of 100, the test lets z through up to about 100.2.
void GraphicsWindow::plot(int x, int y, float z, const Point3& c, bool zTest) {
    if (!fb_.inside(x, y)) return;
    size_t i = static_cast<size_t>(y) * fb_.width + x;
    // A small bias keeps lines lying on a surface in front of it.
    if (zTest && z > fb_.depth[i] * 1.002f + 1e-5f) return;
    uint8_t* p = &fb_.rgba[i * 4];
    p[0] = toByte(c.x);
    p[1] = toByte(c.y);
    p[2] = toByte(c.z);
    p[3] = 255;
}

void GraphicsWindow::marker(Point3* xyz, MarkerType type) {
    if (!xyz) return;
    GWDrawCall call;
    call.kind = GWDrawCall::Marker;
    call.color = colors_[LINE_COLOR];
    call.marker = type;
    call.points.push_back(*xyz);
    call.transform = transform_;
    calls_.push_back(std::move(call));

    Point3 c = toCamera(*xyz);
    // Only the depth flags reject a marker, since one centred just outside a side of the window
    // can still reach into it.
    if (proj_.clipFlags(c) & (CLIP_HITHER | CLIP_YON)) return;
    Point3 w = proj_.toWindow(c);
    int cx = toInt(w.x), cy = toInt(w.y);
    // The largest marker extends 4 pixels from its centre, so a slack of 16 loses no visible
    // pixel. Every pixel of the marker is then tested at the centre's depth.
    if (cx < -16 || cy < -16 || cx > fb_.width + 16 || cy > fb_.height + 16) return;
    bool zTest = (rndLimits_ & GW_Z_BUFFER) != 0;
    for (const Offset& o : markerPixels(type))
        plot(cx + o.dx, cy + o.dy, c.z, colors_[LINE_COLOR], zTest);
}

void GraphicsWindow::polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es) {
    if (!xyz || ct <= 0) return;
    GWDrawCall call;
    call.kind = GWDrawCall::Polyline;
    call.color = colors_[LINE_COLOR];
    call.points.assign(xyz, xyz + ct);
    if (rgb) call.pointColors.assign(rgb, rgb + ct);
    call.closed = closed != 0;
    call.edgeFlags = es != nullptr;
    call.transform = transform_;
    calls_.push_back(std::move(call));

    bool zTest = (rndLimits_ & GW_Z_BUFFER) != 0;
    // Three closed points give 3 segments, the last from point 2 back to 0. Closing two points
    // would just draw the same line again, and a single point gives no segment and is drawn as a
    // dot below.
    int segments = closed && ct > 2 ? ct : ct - 1;
    for (int i = 0; i < segments; ++i) {
        int j = (i + 1) % ct;
        Point3 ca = rgb ? rgb[i] : colors_[LINE_COLOR];
        Point3 cb = rgb ? rgb[j] : colors_[LINE_COLOR];
        drawCameraLine(toCamera(xyz[i]), toCamera(xyz[j]), ca, cb, zTest);
    }
    if (ct == 1) {
        Point3 c = toCamera(xyz[0]);
        drawCameraLine(c, c, colors_[LINE_COLOR], colors_[LINE_COLOR], zTest);
    }
}

// Takes world points straight to camera space, without transform_.
void GraphicsWindow::drawWorldLine(const Point3& a, const Point3& b, const Point3& ca, const Point3& cb,
                                   bool zTest) {
    const Matrix3& v = proj_.worldToCamera();
    drawCameraLine(a * v, b * v, ca, cb, zTest);
}

// Cuts the line at hither in camera space, clips its projection to the window, then walks what is
// left about a pixel at a time.
void GraphicsWindow::drawCameraLine(Point3 a, Point3 b, Point3 ca, Point3 cb, bool zTest) {
    // A NaN or infinite end has no place on the screen.
    auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    if (!finite(a) || !finite(b)) return;
    float h = proj_.hither();
    if (a.z < h && b.z < h) return;
    if (a.z < h || b.z < h) {
        // Exactly one end is nearer than h here, so the divisor can't be zero. With h = 1, a.z =
        // -1 and b.z = 3, s is 0.5. The cut must precede projection, because points behind a
        // perspective camera come out mirrored.
        float s = (h - a.z) / (b.z - a.z);
        Point3 p = a + (b - a) * s;
        Point3 pc = ca + (cb - ca) * s;
        if (a.z < h) {
            a = p;
            ca = pc;
        } else {
            b = p;
            cb = pc;
        }
    }
    Point3 wa = proj_.toWindow(a), wb = proj_.toWindow(b);
    // Projection can overflow even for finite ends, so the result is checked again.
    if (!finite(wa) || !finite(wb)) return;
    // Clip the segment to the window (with a pixel of slack) so that the walk stays short.
    float t0 = 0.0f, t1 = 1.0f;
    float dx = wb.x - wa.x, dy = wb.y - wa.y;
    const float lo[2] = {-1.0f, -1.0f},
                hi[2] = {static_cast<float>(fb_.width) + 1.0f, static_cast<float>(fb_.height) + 1.0f};
    const float p0[2] = {wa.x, wa.y}, d[2] = {dx, dy};
    // Each axis limits t to the stretch between its two edges, and the limits are intersected. For
    // edges -1 and 101, a start of -51 and dx = 200, x allows t from 0.25 to 0.76.
    for (int k = 0; k < 2; ++k) {
        // A line that doesn't move along this axis would divide by zero; it is wholly inside or
        // outside the two edges.
        if (d[k] == 0.0f) {
            if (p0[k] < lo[k] || p0[k] > hi[k]) return;
            continue;
        }
        float ta = (lo[k] - p0[k]) / d[k], tb = (hi[k] - p0[k]) / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return;
    }
    float x0 = wa.x + dx * t0, y0 = wa.y + dy * t0, x1 = wa.x + dx * t1, y1 = wa.y + dy * t1;
    int steps = static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
    bool persp = proj_.perspective();
    for (int i = 0; i <= steps; ++i) {
        // s runs over the clipped part while t refers to the whole projected segment, because the
        // depths and colours below belong to its unclipped ends.
        float s = steps == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps);
        float t = t0 + (t1 - t0) * s; // position along the projected segment
        // Depth is linear in 1/z across the screen for a perspective view.
        float z = persp ? 1.0f / ((1.0f - t) / wa.z + t / wb.z) : wa.z + (wb.z - wa.z) * t;
        plot(toInt(x0 + (x1 - x0) * s), toInt(y0 + (y1 - y0) * s), z, ca + (cb - ca) * t, zTest);
    }
}

// Fills a triangle given in camera space. The interpolated vertex colour is multiplied by the
// texel, if there is a texture, and by shade.
void GraphicsWindow::drawTriangle(const ShadedVertex& a, const ShadedVertex& b, const ShadedVertex& c,
                                  float shade, const Texture* tex) {
    // Clip against the near plane: up to four corners remain.
    ShadedVertex in[3] = {a, b, c}, poly[4];
    int n = 0;
    float h = proj_.hither();
    // Walks the edges in order, keeping corners at or beyond hither and adding one where an edge
    // crosses it. One corner kept gives 3 points, two give 4.
    for (int i = 0; i < 3; ++i) {
        const ShadedVertex& p = in[i];
        const ShadedVertex& q = in[(i + 1) % 3];
        bool pin = p.cam.z >= h, qin = q.cam.z >= h;
        if (pin) poly[n++] = p;
        if (pin != qin) {
            float s = (h - p.cam.z) / (q.cam.z - p.cam.z);
            ShadedVertex r;
            r.cam = p.cam + (q.cam - p.cam) * s;
            // Sets the depth exactly, as the interpolation may round to either side of h.
            r.cam.z = h;
            r.color = p.color + (q.color - p.color) * s;
            r.u = p.u + (q.u - p.u) * s;
            r.v = p.v + (q.v - p.v) * s;
            poly[n++] = r;
        }
    }
    if (n < 3) return;
    bool persp = proj_.perspective();
    Point3 w[4];
    for (int i = 0; i < n; ++i)
        w[i] = proj_.toWindow(poly[i].cam);
    float yon = proj_.yon();
    // Splits the polygon into a fan around corner 0: four corners give (0, 1, 2) and (0, 2, 3).
    for (int k = 1; k + 1 < n; ++k) {
        const int idx[3] = {0, k, k + 1};
        const Point3 &p0 = w[idx[0]], &p1 = w[idx[1]], &p2 = w[idx[2]];
        float area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        // An edge-on triangle covers no area and would divide by zero below.
        if (area == 0.0f || !std::isfinite(area)) continue;
        // Limiting the bounds to the buffer keeps the pixel index valid; a triangle wholly off the
        // window leaves an empty loop.
        int x0 = std::max(0, toInt(std::min({p0.x, p1.x, p2.x})));
        int x1 = std::min(fb_.width - 1, toInt(std::max({p0.x, p1.x, p2.x})));
        int y0 = std::max(0, toInt(std::min({p0.y, p1.y, p2.y})));
        int y1 = std::min(fb_.height - 1, toInt(std::max({p0.y, p1.y, p2.y})));
        float inv = 1.0f / area;
        float iz[3];
        for (int j = 0; j < 3; ++j)
            iz[j] = persp ? 1.0f / w[idx[j]].z : 1.0f;
        for (int y = y0; y <= y1; ++y) {
            float py = static_cast<float>(y) + 0.5f;
            for (int x = x0; x <= x1; ++x) {
                float px = static_cast<float>(x) + 0.5f;
                // Each weight is the signed area opposite a corner over the whole area. The signs
                // cancel, so triangles of either winding are drawn.
                float b0 = ((p1.x - px) * (p2.y - py) - (p1.y - py) * (p2.x - px)) * inv;
                float b1 = ((p2.x - px) * (p0.y - py) - (p2.y - py) * (p0.x - px)) * inv;
                float b2 = 1.0f - b0 - b1;
                if (b0 < 0.0f || b1 < 0.0f || b2 < 0.0f) continue;
                // Perspective-correct weights.
                float q0 = b0 * iz[0], q1 = b1 * iz[1], q2 = b2 * iz[2];
                // In perspective this sum is the interpolated 1/z. Halfway on screen between
                // depths 1 and 3 it is 0.5 + 0.1667 = 0.6667, so z is 1.5 and the weights become
                // 0.75 and 0.25.
                float qs = q0 + q1 + q2;
                float z = persp ? 1.0f / qs : b0 * p0.z + b1 * p1.z + b2 * p2.z;
                // The far limit is tested per pixel because the polygon was cut at hither alone.
                if (z > yon) continue;
                size_t i = static_cast<size_t>(y) * fb_.width + x;
                // At equal depth the pixel drawn first stays.
                if (z >= fb_.depth[i]) continue;
                q0 /= qs;
                q1 /= qs;
                q2 /= qs;
                const ShadedVertex &v0 = poly[idx[0]], &v1 = poly[idx[1]], &v2 = poly[idx[2]];
                Point3 col = v0.color * q0 + v1.color * q1 + v2.color * q2;
                if (tex && tex->rgba && tex->width > 0 && tex->height > 0) {
                    float u = v0.u * q0 + v1.u * q1 + v2.u * q2;
                    float v = v0.v * q0 + v1.v * q1 + v2.v * q2;
                    // Keeps the fraction so that the texture repeats: -0.25 becomes 0.75.
                    u -= std::floor(u);
                    v -= std::floor(v);
                    // Texture rows run from the top, v runs up.
                    int tx = std::min(tex->width - 1, static_cast<int>(u * tex->width));
                    // At v = 0 the product equals the height, one past the last row, so the
                    // minimum is needed.
                    int ty = std::min(tex->height - 1, static_cast<int>((1.0f - v) * tex->height));
                    const unsigned char* t = tex->rgba + (static_cast<size_t>(ty) * tex->width + tx) * 4;
                    if (t[3] < 128) continue; // cut-out
                    col = col * Point3(t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f);
                }
                col *= shade;
                // Depth is stored after the cut-out test, so a skipped texel doesn't hide what is
                // drawn behind it later.
                fb_.depth[i] = z;
                uint8_t* p = &fb_.rgba[i * 4];
                p[0] = toByte(col.x);
                p[1] = toByte(col.y);
                p[2] = toByte(col.z);
                p[3] = 255;
            }
        }
    }
}
