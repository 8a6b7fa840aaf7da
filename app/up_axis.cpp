/*
 * Reads the up axis from the --up text, or picks one from a file extension, which must come in
 * lower case and without its dot.
 */
#include "up_axis.h"
#include "app_error.h"

UpAxis parseUpAxis(const std::string& text) {
    if (text == "y" || text == "Y") return UpAxis::Y;
    if (text == "z" || text == "Z") return UpAxis::Z;
    if (text == "auto") return UpAxis::Auto;
    throw AppError("--up takes y or z, not '" + text + "'");
}

UpAxis conventionalUpAxis(const std::string& ext) {
    // Assimp's Collada reader already turns Z-up documents Y-up.
    if (ext == "gltf" || ext == "glb" || ext == "obj" || ext == "ply" || ext == "dae") return UpAxis::Y;
    return UpAxis::Z;
}
