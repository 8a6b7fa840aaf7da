#include "ivy_callback.h"
#include "interface.h"
#include "model/ivy_model.h"
#include "model/not_available.h"

void zamberIvyCallback::Display(TimeValue, ViewExp*, int) {}
void zamberIvyCallback::GetViewportRect(TimeValue, ViewExp*, Rect* rect) {
    if (rect) rect->SetEmpty();
}

namespace preview {
void registerDisplayRedraw(IvyModel&) { notAvailable("registerDisplayRedraw"); }
void unregisterDisplayRedraw(IvyModel&) { notAvailable("unregisterDisplayRedraw"); }
void detach(IvyModel& m) { GetCOREInterface()->UnRegisterViewportDisplayCallback(FALSE, &m.previewCallback); }
} // namespace preview
