/*
 * Creates light and camera objects, either wrapped in a scene node at a given position or through
 * the class registry, which the initialiser at the end fills during static initialisation.
 */
#include "scene_objects.h"
#include "interface.h"

Object* GenLight::Clone() {
    auto* l = new GenLight;
    l->color = color;
    l->intensity = intensity;
    return l;
}

Object* GenCamera::Clone() {
    auto* c = new GenCamera;
    c->fov = fov;
    return c;
}

// The position becomes the translation of an identity matrix, so the node starts unrotated and
// unscaled.
static INode* placed(Object* obj, const Point3& pos) {
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    Matrix3 tm(TRUE);
    tm.SetTrans(pos);
    n->SetNodeTM(0, tm);
    return n;
}

INode* CreateLightNode(const Point3& pos) { return placed(new GenLight, pos); }
INode* CreateCameraNode(const Point3& pos) { return placed(new GenCamera, pos); }

namespace {
const bool g_registered = [] {
    RegisterObjectClass(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID, [] { return static_cast<Object*>(new GenLight); });
    RegisterObjectClass(CAMERA_CLASS_ID, FREE_CAMERA_CLASS_ID, [] { return static_cast<Object*>(new GenCamera); });
    return true;
}();
} // namespace
