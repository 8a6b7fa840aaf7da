#include "render_view.h"
#include <algorithm>
#include <cmath>
#include "app_error.h"

View parseView(const std::string& text) {
    if (text == "front") return View::Front;
    if (text == "back") return View::Back;
    if (text == "left") return View::Left;
    if (text == "right") return View::Right;
    if (text == "top") return View::Top;
    if (text == "iso") return View::Iso;
    throw AppError("--view takes front, back, left, right, top or iso, not '" + text + "'");
}

namespace {

struct Direction {
    float azimuth, elevation; // of the camera about the scene: azimuth 0 is the front (-y), growing to the right (+x)
};

Direction directionOf(View v) {
    const float deg = 3.14159265f / 180.0f;
    switch (v) {
    case View::Front: return {0.0f, 8.0f * deg};
    case View::Back: return {180.0f * deg, 8.0f * deg};
    case View::Left: return {-90.0f * deg, 8.0f * deg};
    case View::Right: return {90.0f * deg, 8.0f * deg};
    case View::Top: return {0.0f, 90.0f * deg};
    // 35.264 degrees is the elevation at which the three axes look equally short: the direction to
    // the camera is about (-0.577, -0.577, 0.577).
    case View::Iso: return {-45.0f * deg, 35.264f * deg};
    case View::Default: break;
    }
    return {-24.0f * deg, 22.0f * deg};
}

} // namespace

Shot frameShot(const RenderGeometry& geo, View view, float turn, int width, int height) {
    Shot shot;
    shot.width = width;
    shot.height = height;
    const Direction d = directionOf(view);
    const float az = d.azimuth + turn;
    const float ce = std::cos(d.elevation), se = std::sin(d.elevation);
    // From the scene towards the camera.
    Point3 back(std::sin(az) * ce, -std::cos(az) * ce, se);
    const bool top = view == View::Top;
    const Point3 worldUp = top ? Point3(-std::sin(az), std::cos(az), 0.0f) : Point3(0.0f, 0.0f, 1.0f);
    if (top) back = Point3(0.0f, 0.0f, 1.0f);
    const Point3 forward = -back;
    const Point3 right = Normalize(CrossProd(forward, worldUp));
    const Point3 up = CrossProd(right, forward);
    shot.up = up;

    const Box3& box = geo.bounds;
    Point3 centre = box.IsEmpty() ? Point3(0, 0, 0) : box.Center();
    const float radius = box.IsEmpty() ? 1.0f : std::max(1e-3f, Length(box.pmax - box.pmin) * 0.5f);
    const float tanV = std::tan(shot.fovY * 0.5f), tanH = tanV * static_cast<float>(width) / static_cast<float>(height);
    const float margin = 0.94f;
    const float floor = geo.groundZ - radius * 1e-3f;
    // The distance at which every corner lies inside the frame, then the frame centred on what it
    // holds; twice, since centring changes the distance a little.
    float dist = radius * 3.0f;
    for (int pass = 0; pass < 3; ++pass) {
        float need = 0.0f;
        float xmin = 1e30f, xmax = -1e30f, ymin = 1e30f, ymax = -1e30f;
        for (const RenderBatch& b : geo.batches)
            for (const Point3& p : b.position) {
                if (p.z < floor) continue; // under the ground: out of sight
                const Point3 r = p - centre;
                const float x = DotProd(r, right), y = DotProd(r, up), z = DotProd(r, forward);
                need = std::max({need, std::fabs(x) / (tanH * margin) - z, std::fabs(y) / (tanV * margin) - z});
                const float depth = std::max(dist + z, radius * 1e-3f);
                xmin = std::min(xmin, x / depth), xmax = std::max(xmax, x / depth);
                ymin = std::min(ymin, y / depth), ymax = std::max(ymax, y / depth);
            }
        if (xmin > xmax) break;
        if (pass > 0) dist = std::max(need, radius * 0.05f);
        // Shift the aim so that the projected extent sits in the middle.
        centre += right * ((xmin + xmax) * 0.5f * dist) + up * ((ymin + ymax) * 0.5f * dist);
    }
    shot.target = centre;
    shot.eye = centre - forward * dist;
    return shot;
}
