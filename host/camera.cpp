/*
 * Turns a camera into a world-to-camera matrix and projects camera-space points, where x is right,
 * y is up and z is depth along the view direction. ViewProjection fixes the half extents and depth
 * range once, and its clip, window and depth methods all take points already in camera space.
 * FrameBox works the other way, choosing a camera that shows a given box.
 */
#include "camera.h"
#include <algorithm>
#include <cmath>

Matrix3 ViewMatrix(const ViewCamera& cam) {
    Point3 forward = Normalize(cam.target - cam.position);
    if (LengthSquared(forward) == 0.0f) forward = Point3(0.0f, 1.0f, 0.0f);
    Point3 right = CrossProd(forward, cam.up);
    if (LengthSquared(right) < 1e-12f) {
        // Looking along the up vector: any perpendicular will do, keep it stable.
        right = CrossProd(forward,
                          std::fabs(forward.y) < 0.9f ? Point3(0.0f, 1.0f, 0.0f) : Point3(1.0f, 0.0f, 0.0f));
    }
    right = Normalize(right);
    Point3 trueUp = Normalize(CrossProd(right, forward));
    // Orthonormal camera-to-world frame: its inverse is the transpose with the translation undone.
    Matrix3 m(Point3(right.x, trueUp.x, forward.x), Point3(right.y, trueUp.y, forward.y),
              Point3(right.z, trueUp.z, forward.z),
              Point3(-DotProd(right, cam.position), -DotProd(trueUp, cam.position),
                     -DotProd(forward, cam.position)));
    return m;
}

ViewProjection::ViewProjection(const ViewCamera& cam, int width, int height)
    : worldToCamera_(ViewMatrix(cam)), perspective_(cam.perspective), hither_(cam.hither), yon_(cam.yon),
      width_(std::max(width, 1)), height_(std::max(height, 1)) {
    float aspect = static_cast<float>(height_) / static_cast<float>(width_);
    if (perspective_) {
        // Kept below pi so that the tangent of the half angle stays positive and finite. halfW_ is
        // then the half width at depth 1; in the orthographic case it holds at every depth.
        float fov = std::min(std::max(cam.fov, 1e-4f), 3.1f);
        halfW_ = std::tan(fov * 0.5f);
        if (hither_ <= 0.0f) hither_ = 1e-4f;
    } else {
        halfW_ = std::max(cam.orthoWidth, 1e-6f) * 0.5f;
    }
    halfH_ = halfW_ * aspect;
    if (yon_ <= hither_) yon_ = hither_ * 2.0f + 1.0f;
}

DWORD ViewProjection::clipFlags(const Point3& c) const {
    // The limits are scaled by depth instead of dividing the point, so z = 0 needs no special
    // case. Behind the eye they cross: x = 0 gets both CLIP_LEFT and CLIP_RIGHT.
    float w = perspective_ ? c.z : 1.0f;
    DWORD f = 0;
    if (c.x > halfW_ * w) f |= CLIP_RIGHT;
    if (c.x < -halfW_ * w) f |= CLIP_LEFT;
    if (c.y > halfH_ * w) f |= CLIP_TOP;
    if (c.y < -halfH_ * w) f |= CLIP_BOTTOM;
    if (c.z < hither_) f |= CLIP_HITHER;
    if (c.z > yon_) f |= CLIP_YON;
    return f;
}

Point3 ViewProjection::toWindow(const Point3& c) const {
    float w = perspective_ ? c.z : 1.0f;
    if (w == 0.0f) w = 1e-20f;
    float nx = c.x / (halfW_ * w), ny = c.y / (halfH_ * w);
    return Point3((nx + 1.0f) * 0.5f * static_cast<float>(width_),
                  (1.0f - ny) * 0.5f * static_cast<float>(height_), c.z);
}

float ViewProjection::normalizedDepth(float z) const {
    if (perspective_) {
        if (z <= 0.0f) return 0.0f;
        // Linear in 1/z, with 0 at hither and 1 at yon: for planes 1 and 100, depth 2 already
        // gives about 0.505.
        return (1.0f / hither_ - 1.0f / z) / (1.0f / hither_ - 1.0f / yon_);
    }
    return (z - hither_) / (yon_ - hither_);
}

ViewCamera FrameBox(const ViewCamera& cam, const Box3& box, int width, int height, float margin) {
    if (box.IsEmpty()) return cam;
    ViewCamera c = cam;
    Point3 dir = Normalize(cam.target - cam.position);
    if (LengthSquared(dir) == 0.0f) dir = Point3(0.0f, 1.0f, 0.0f);
    Point3 center = box.Center();
    // Half the diagonal is the radius of the sphere around the box, so the fit holds from any
    // direction.
    float r = Length(box.Width()) * 0.5f;
    if (r <= 0.0f) r = 1.0f;
    float aspect = static_cast<float>(std::max(height, 1)) / static_cast<float>(std::max(width, 1));
    float distance;
    if (cam.perspective) {
        float halfX = std::min(std::max(cam.fov, 1e-4f), 3.1f) * 0.5f;
        float halfY = std::atan(std::tan(halfX) * aspect);
        // At this distance the sphere, widened by margin, touches the sides of the narrower angle:
        // radius 1, margin 1 and a half angle of 45 degrees give 1.414.
        distance = r * margin / std::sin(std::min(halfX, halfY));
    } else {
        // Fit the sphere across the smaller side of the window.
        c.orthoWidth = 2.0f * r * margin * std::max(1.0f, 1.0f / aspect);
        distance = 2.0f * r * margin + 1.0f;
    }
    c.target = center;
    c.position = center - dir * distance;
    // Halfway from the eye to the front of the sphere; the floor keeps it positive when the eye is
    // at or inside the sphere. Distance 3 and radius 1 give planes 1 and 8.
    c.hither = std::max((distance - r) * 0.5f, distance * 1e-3f);
    c.yon = (distance + r) * 2.0f;
    return c;
}
