#pragma once
// Where the camera of a picture stands: a named direction of view, turned about the vertical for
// turntables, at the distance that fits the geometry into the frame.
#include <string>
#include "ray_renderer.h"
#include "render_geometry.h"

enum class View { Default, Front, Back, Left, Right, Top, Iso };
View parseView(const std::string& text); // AppError for anything else

// The front of a scene is its -y side (the host's front view looks along +y). Default looks down
// from the front left as a person standing before the scene would; iso is the classic isometric
// direction from the front left. turn (radians) turns the camera about the vertical, counter-clockwise
// seen from above.
Shot frameShot(const RenderGeometry& geometry, View view, float turn, int width, int height);
