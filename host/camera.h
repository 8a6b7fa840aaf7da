#pragma once
// A view's camera and the projection of world points to window pixels.
#include "box3.h"
#include "matrix3.h"
#include "max_types.h"
#include "point3.h"

// Clip flags of a projected point: the sides of the view volume it lies outside of.
constexpr DWORD CLIP_RIGHT = 1u << 0;
constexpr DWORD CLIP_LEFT = 1u << 1;
constexpr DWORD CLIP_TOP = 1u << 2;
constexpr DWORD CLIP_BOTTOM = 1u << 3;
constexpr DWORD CLIP_HITHER = 1u << 4;
constexpr DWORD CLIP_YON = 1u << 5;
constexpr DWORD CLIP_FLAGS = CLIP_RIGHT | CLIP_LEFT | CLIP_TOP | CLIP_BOTTOM | CLIP_HITHER | CLIP_YON;

struct ViewCamera {
    Point3 position{0.0f, -100.0f, 0.0f};
    Point3 target{0.0f, 0.0f, 0.0f};
    Point3 up{0.0f, 0.0f, 1.0f};
    bool perspective = true;
    float fov = 0.7853982f;    // horizontal field of view in radians (perspective views)
    float orthoWidth = 100.0f; // world units across the width (orthographic views)
    float hither = 0.1f;       // near and far clip distances along the view direction
    float yon = 1.0e6f;
};

// World to camera space: x to the right, y up, z the distance along the view direction.
Matrix3 ViewMatrix(const ViewCamera& cam);

// The camera's projection into a window of the given size. Window coordinates start at the top
// left corner, x to the right and y down, one unit per pixel; pixel (i, j) covers [i, i+1) x [j, j+1).
class ViewProjection {
public:
    ViewProjection() : ViewProjection(ViewCamera(), 1, 1) {}
    ViewProjection(const ViewCamera& cam, int width, int height);

    const Matrix3& worldToCamera() const { return worldToCamera_; }
    bool perspective() const { return perspective_; }
    float hither() const { return hither_; }
    float yon() const { return yon_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The sides of the view volume a camera-space point lies outside of.
    DWORD clipFlags(const Point3& cam) const;
    // Window x and y of a camera-space point; z stays the camera depth. Points behind a
    // perspective camera come out mirrored, as a homogeneous divide gives them.
    Point3 toWindow(const Point3& cam) const;
    // Depth in [0, 1] from hither to yon (1/z spacing for perspective views).
    float normalizedDepth(float camZ) const;

private:
    Matrix3 worldToCamera_;
    bool perspective_;
    float hither_, yon_;
    float halfW_, halfH_; // tangents of the half angles, or half extents in world units
    int width_, height_;
};

// A camera that looks at the whole box from the same direction and with the same field of view,
// the box's bounding sphere filling the view with the given margin. An empty box changes nothing.
ViewCamera FrameBox(const ViewCamera& cam, const Box3& box, int width, int height, float margin = 1.1f);
