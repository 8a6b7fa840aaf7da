#pragma once
// The scene as the exporters write it: materials, meshes of flat vertex arrays, and nodes placed
// in the file's own axes and unit. Built once from the host scene (scene_export.cpp) and handed to
// the glTF writer or to Assimp.
#include <string>
#include <vector>
#include "export_mesh.h"
#include "matrix3.h"
#include "object.h"

struct ExportMaterial {
    std::string name;
    Color diffuse;
    const Mtl* mtl = nullptr; // its texture, when texWidth > 0
    bool cutout = false;      // the texture's alpha cuts the surface out (leaves): shown from both sides
};

struct ExportMesh {
    std::string name;
    std::vector<MeshPrimitive> primitives; // lines: positions and index pairs only
    bool lines = false;
    unsigned material = 0;
};

struct ExportNode {
    std::string name;
    Matrix3 tm; // object to file space, row vectors
    unsigned mesh = 0;
};

struct ExportScene {
    std::vector<ExportMaterial> materials;
    std::vector<ExportMesh> meshes;
    std::vector<ExportNode> nodes;
    Matrix3 fileTM = Matrix3(TRUE); // world to file space
    std::vector<unsigned char> texturePng(const ExportMaterial& m) const;
};
