/*
 * Small constexpr value types for ids, so ids can be built and compared at compile time. Both pair
 * types compare by their two parts, but Class_ID also has an ordering and can key a std::map or
 * std::set. Neither converts to the other or from a single number.
 */
#pragma once
#include "max_types.h"

using SClass_ID = ULONG;

class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    // Part A decides and part B breaks ties, so (9, 0) sorts before (16, 0), and (9, 0) before (9,
    // 1).
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0xffffffff;
    ULONG b_ = 0xffffffff;
};

class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Interface_ID& o) const { return !(*this == o); }

private:
    // A default Interface_ID equals Interface_ID(0, 0), whereas a default Class_ID has all bits
    // set and differs from Class_ID(0, 0).
    ULONG a_ = 0;
    ULONG b_ = 0;
};

// Super classes.
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xc00;
constexpr SClass_ID GUP_CLASS_ID = 0x10E0;

// Object classes.
constexpr Class_ID triObjectClassID(9, 0);
constexpr Class_ID polyObjectClassID(0x5d21369a, 0);
constexpr Class_ID EDITABLE_SURF_CLASS_ID(0x76a11646, 0x12a822fb);
constexpr Class_ID BOXOBJ_CLASS_ID(0x00000010, 0);
constexpr Class_ID SPHERE_CLASS_ID(0x00000011, 0);
constexpr Class_ID CYLINDER_CLASS_ID(0x00000012, 0);
constexpr Class_ID PLANE_CLASS_ID(0x081f1dfc, 0x77566f65);
constexpr Class_ID SPLINESHAPE_CLASS_ID(0x00000a, 0);
constexpr Class_ID OMNI_LIGHT_CLASS_ID(0x1011, 0);
constexpr Class_ID FREE_CAMERA_CLASS_ID(0x1001, 0);
constexpr Class_ID DMTL_CLASS_ID(0x00000002, 0);
