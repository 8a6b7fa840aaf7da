#pragma once
// The viewport preview of the growing ivy: node markers and segments drawn after the scene.
#include "viewport.h"

class IvyModel;

class zamberIvyCallback : public ViewportDisplayCallback {
public:
    explicit zamberIvyCallback(IvyModel* m) : owner(m) {}
    void Display(TimeValue t, ViewExp* vpt, int flags) override;
    void GetViewportRect(TimeValue t, ViewExp* vpt, Rect* rect) override;
    BOOL Foreground() override { return FALSE; }

    IvyModel* const owner;
};

namespace preview {
void registerDisplayRedraw(IvyModel& m);
void unregisterDisplayRedraw(IvyModel& m);
// Drops the callback from the host without a redraw (a model that is going away).
void detach(IvyModel& m);
} // namespace preview
