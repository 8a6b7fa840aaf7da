#include "mesh_builder.h"
#include "model/ivy_model.h"
#include "model/not_available.h"
#include "outputs.h"

void prepare(MeshBuilder& b) {
    for (const BuilderFace& f : b.faces)
        for (int c = 0; c < 3; ++c)
            if (f.vertexIndex[c] < b.vertices.size()) b.vertices[f.vertexIndex[c]].color = f.cornerColor[c];
}

namespace output {
void drawBranches(IvyModel&, int) { notAvailable("drawBranches"); }
void deleteBranches(IvyModel&) { notAvailable("deleteBranches"); }
} // namespace output
