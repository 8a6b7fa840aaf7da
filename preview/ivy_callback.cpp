/*
 * Draws the nodes of the ivy's roots into a viewport and tells the host which screen area that
 * drawing covers. The host calls both methods once the callback is registered, and they read the
 * model and the display settings through const pointers without changing either. Registration
 * hands over the address of a member of PreviewState, so the callback must be withdrawn before
 * that state is destroyed.
 */
#include "preview/ivy_callback.h"
#include "host/interface.h"
#include "model/ivy_model.h"
#include "host/script_output.h"

void zamberIvyCallback::Display(TimeValue, ViewExp* vpt, int) {
    if (!vpt || !vpt->IsAlive()) {
        script_output().write(_M("Doing Display() on inactive viewport!\n"));
        return;
    }
    GraphicsWindow* gw = vpt->getGW();
    // A step below 1 would never advance.
    const int step = display->drawEveryNth < 1 ? 1 : display->drawEveryNth;
    const bool points = display->displayPoints, lines = display->displayLines;
    for (const IvyRoot& root : owner->roots) {
        const int n = static_cast<int>(root.nodes.size());
        if (n < 3) continue;
        for (int k = 0; k < n; k += step) {
            Point3 p[3] = {root.nodes[static_cast<size_t>(k)].position, Point3(), Point3()};
            if (points) {
                gw->setColor(LINE_COLOR, 1.0f, 0.0f, 0.0f);
                gw->marker(&p[0], SM_DIAMOND_MRKR);
            }
            if (lines && k + 1 < n) {
                p[1] = root.nodes[static_cast<size_t>(k) + 1].position;
                gw->setColor(LINE_COLOR, 0.0f, 1.0f, 0.0f);
                gw->polyline(2, p, nullptr, FALSE, nullptr);
            }
            // With n = 10 and step = 4 the nodes drawn are 0, 4 and 8, and the segments are 0-1,
            // 4-5 and 8-9.
            if (k >= n - step) break; // the last drawn node; k + step could overflow
        }
    }
}

void zamberIvyCallback::GetViewportRect(TimeValue, ViewExp* vpt, Rect* rect) {
    if (!vpt || !vpt->IsAlive()) {
        script_output().write(_M("Doing GetViewportRect() on inactive viewport!\n"));
        return;
    }
    Box3 box;
    box.Init();
    for (const IvyRoot& root : owner->roots)
        for (const GrowthNode& node : root.nodes)
            box += node.position;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(Matrix3(TRUE));
    rect->SetEmpty();
    if (box.IsEmpty()) return; // nothing to draw, nothing to update
    DWORD clipAnd = 0xffff;
    for (int i = 0; i < 8; ++i) {
        Point3 corner = box[i];
        IPoint3 screen;
        clipAnd &= gw->wTransPoint(&corner, &screen);
        *rect += IPoint2(screen.x, screen.y);
    }
    // A bit survives the AND only if all eight corners set it, meaning the whole box lies beyond
    // one clip plane.
    if (clipAnd) {
        rect->SetEmpty();
        return;
    }
    // The corners bound node centres, so the margin leaves room for markers: 100 to 180 becomes 92
    // to 188.
    rect->left -= 8;
    rect->top -= 8;
    rect->right += 8;
    rect->bottom += 8;
}

namespace preview {
void registerDisplayRedraw(PreviewState& p) {
    GetCOREInterface()->RegisterViewportDisplayCallback(FALSE, &p.previewCallback);
}

void unregisterDisplayRedraw(PreviewState& p) {
    GetCOREInterface()->UnRegisterViewportDisplayCallback(FALSE, &p.previewCallback);
    GetCOREInterface()->ForceCompleteRedraw(TRUE);
}

void detach(PreviewState& p) {
    GetCOREInterface()->UnRegisterViewportDisplayCallback(FALSE, &p.previewCallback);
}
} // namespace preview
