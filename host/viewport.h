#pragma once
// Views of the scene and the display callbacks drawn in them.
#include "fp.h"
#include "max_types.h"
#include "max_math.h"

class ViewExp;
class GraphicsWindow;

class ViewportDisplayCallback : public InterfaceServer {
public:
    virtual void Display(TimeValue t, ViewExp* vpt, int flags) = 0;
    virtual void GetViewportRect(TimeValue t, ViewExp* vpt, Rect* rect) = 0;
    virtual BOOL Foreground() = 0;
};

class ViewExp {
public:
    ViewExp(int width, int height) : width_(width), height_(height) {}
    virtual ~ViewExp() = default;
    bool IsAlive() const { return alive_; }
    void SetAlive(bool a) { alive_ = a; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_, height_;
    bool alive_ = true;
};
