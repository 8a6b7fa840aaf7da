#pragma once
// The viewport preview of the growing ivy: node markers and segments drawn after the scene.
#include "host/viewport.h"

class IvyModel;

namespace preview {
struct PreviewState;
}

class zamberIvyCallback : public ViewportDisplayCallback {
public:
    zamberIvyCallback(const IvyModel& m, const preview::PreviewState& s) : owner(&m), display(&s) {}
    void Display(TimeValue t, ViewExp* vpt, int flags) override;
    void GetViewportRect(TimeValue t, ViewExp* vpt, Rect* rect) override;
    BOOL Foreground() override { return FALSE; }

    const IvyModel* const owner;
    const preview::PreviewState* const display;
};

namespace preview {

// What the preview keeps for one ivy: how it draws and the callback the host holds while it is
// registered.
struct PreviewState {
    explicit PreviewState(const IvyModel& m) : previewCallback(m, *this) {}
    PreviewState(const PreviewState&) = delete;
    PreviewState& operator=(const PreviewState&) = delete;

    int drawEveryNth = 1;
    bool displayLines = true;
    bool displayPoints = true;
    zamberIvyCallback previewCallback;
};

void registerDisplayRedraw(PreviewState& p);
void unregisterDisplayRedraw(PreviewState& p);
// Drops the callback from the host without a redraw (a model that is going away).
void detach(PreviewState& p);
} // namespace preview
