#include "viewport.h"
#include "interface.h"

ViewExp* Interface::CreateView(int width, int height) {
    views_.emplace_back(new ViewExp(width, height));
    return views_.back().get();
}

void Interface::DestroyView(ViewExp* view) {
    for (auto it = views_.begin(); it != views_.end(); ++it)
        if (it->get() == view) {
            views_.erase(it);
            return;
        }
}

ViewExp* Interface::GetView(int i) const {
    return i >= 0 && i < static_cast<int>(views_.size()) ? views_[static_cast<size_t>(i)].get() : nullptr;
}

ViewExp& Interface::GetActiveViewExp() {
    if (views_.empty()) CreateView(640, 480);
    return *views_.front();
}

void Interface::RenderViews(bool) {
    for (auto& v : views_) {
        if (!v->IsAlive()) continue;
        for (auto* cb : postCallbacks_) cb->Display(time_, v.get(), 0);
    }
    if (redrawListener_) redrawListener_();
}
