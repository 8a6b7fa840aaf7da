#pragma once
// Scene objects that are not geometry: lights and cameras. They have no surface and convert to
// nothing but themselves.
#include "inode.h"
#include "object.h"

class GenLight : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return OMNI_LIGHT_CLASS_ID; }
    std::string ClassName() override { return "Omni"; }
    Object* Clone() override;

    Color color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
};

class GenCamera : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    Class_ID ClassID() override { return FREE_CAMERA_CLASS_ID; }
    std::string ClassName() override { return "Camera"; }
    Object* Clone() override;

    float fov = 0.785398f; // horizontal, radians (45 degrees)
};

INode* CreateLightNode(const Point3& pos = Point3(0.0f, 0.0f, 0.0f));
INode* CreateCameraNode(const Point3& pos = Point3(0.0f, 0.0f, 0.0f));
