/*
 * Grows a pixel rectangle from points and answers size, centre and hit queries on it. A crossed
 * pair of edges is the one sign of an empty box: it makes both sizes 0 and Contains false, and
 * lets the next += start afresh.
 */
#pragma once
// Integer screen rectangle; both edges inclusive, so a single pixel has w() == h() == 1.
#include "ipoint.h"

class Box2 {
public:
    int left, top, right, bottom;

    Box2() { SetEmpty(); }
    // Taken as given; Rectify() orders the corners.
    Box2(const IPoint2& a, const IPoint2& b) : left(a.x), top(a.y), right(b.x), bottom(b.y) {}

    void SetEmpty() {
        left = top = 0;
        right = bottom = -1;
    }
    bool IsEmpty() const { return left > right || top > bottom; }
    // Not for an empty box: the default edges 0 and -1 swap to -1 and 0, a 2 by 2 box.
    void Rectify() {
        if (left > right) { int t = left; left = right; right = t; }
        if (top > bottom) { int t = top; top = bottom; bottom = t; }
    }

    int w() const { return IsEmpty() ? 0 : right - left + 1; }
    int h() const { return IsEmpty() ? 0 : bottom - top + 1; }
    IPoint2 GetCenter() const { return IPoint2((left + right) / 2, (top + bottom) / 2); }
    bool Contains(const IPoint2& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }

    Box2& operator+=(const IPoint2& p) {
        // Otherwise the default edges would stay in the bounds: adding (5,5) would span 0 to 5.
        if (IsEmpty()) {
            left = right = p.x;
            top = bottom = p.y;
            return *this;
        }
        if (p.x < left) left = p.x;
        if (p.x > right) right = p.x;
        if (p.y < top) top = p.y;
        if (p.y > bottom) bottom = p.y;
        return *this;
    }
    bool operator==(const Box2& b) const {
        return left == b.left && top == b.top && right == b.right && bottom == b.bottom;
    }
};

using Rect = Box2;
