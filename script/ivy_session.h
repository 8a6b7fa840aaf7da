#pragma once
// One ivy as the script interface holds it: the model, what the outputs and the preview keep for
// it, and the watch that clears the handles of nodes leaving the scene.
#include <cstddef>
#include <unordered_map>
#include "model/ivy_model.h"
#include "output/output_state.h"
#include "preview/ivy_callback.h"

class IvySession : public IvyModel, public output::OutputState, public preview::PreviewState {
public:
    IvySession();
    ~IvySession();

    // Lookup of leafInstanceNodes by node, rebuilt when the list changes, so that clearing the
    // handle of a deleted node does not scan the whole list.
    std::unordered_map<INode*, size_t> instanceIndex;
    size_t instanceIndexCount = 0;
    INode* const* instanceIndexData = nullptr;
};
