/*
 * Small integer vectors of two and three components with component-wise arithmetic and exact
 * comparison. The binary operators return new values, while the compound ones change the object
 * and return it so that calls chain. Inequality is the negation of equality, so a change to the
 * equality test carries over. Results must fit in int, since nothing here checks for overflow.
 */
#pragma once
// Integer points (screen and grid coordinates).

class IPoint2 {
public:
    int x, y;

    IPoint2() : x(0), y(0) {}
    IPoint2(int X, int Y) : x(X), y(Y) {}

    // Index 0 is x and every other value gives y, with no range check.
    int& operator[](int i) { return i == 0 ? x : y; }
    const int& operator[](int i) const { return i == 0 ? x : y; }

    IPoint2 operator-() const { return IPoint2(-x, -y); }
    IPoint2 operator+(const IPoint2& b) const { return IPoint2(x + b.x, y + b.y); }
    IPoint2 operator-(const IPoint2& b) const { return IPoint2(x - b.x, y - b.y); }
    IPoint2 operator*(int f) const { return IPoint2(x * f, y * f); }
    IPoint2& operator+=(const IPoint2& b) { x += b.x; y += b.y; return *this; }
    IPoint2& operator-=(const IPoint2& b) { x -= b.x; y -= b.y; return *this; }
    bool operator==(const IPoint2& b) const { return x == b.x && y == b.y; }
    bool operator!=(const IPoint2& b) const { return !(*this == b); }
};

class IPoint3 {
public:
    int x, y, z;

    IPoint3() : x(0), y(0), z(0) {}
    IPoint3(int X, int Y, int Z) : x(X), y(Y), z(Z) {}

    // Indexes 0 and 1 give x and y; every other value gives z.
    int& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const int& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    IPoint3 operator-() const { return IPoint3(-x, -y, -z); }
    IPoint3 operator+(const IPoint3& b) const { return IPoint3(x + b.x, y + b.y, z + b.z); }
    IPoint3 operator-(const IPoint3& b) const { return IPoint3(x - b.x, y - b.y, z - b.z); }
    IPoint3 operator*(int f) const { return IPoint3(x * f, y * f, z * f); }
    IPoint3& operator+=(const IPoint3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    IPoint3& operator-=(const IPoint3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    bool operator==(const IPoint3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const IPoint3& b) const { return !(*this == b); }
};
