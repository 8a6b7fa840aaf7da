#pragma once
// The host is Z-up and the ivy's gravity pulls along -z; many file formats are Y-up. Files are
// turned Z-up on import and back on export.
#include <string>
#include "matrix3.h"

enum class UpAxis { Auto, Y, Z };

// "y", "z" or "auto"; throws AppError otherwise.
UpAxis parseUpAxis(const std::string& text);

// Y-up coordinates to the host's Z-up ones: (x, y, z) -> (x, -z, y), and back.
inline Matrix3 yUpToZUp() {
    return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, -1.0f, 0.0f),
                   Point3(0.0f, 0.0f, 0.0f));
}
inline Matrix3 zUpToYUp() {
    return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f),
                   Point3(0.0f, 0.0f, 0.0f));
}

// The convention a format usually stores (Y for glTF, OBJ, PLY, Collada; Z otherwise) when the
// file itself says nothing.
UpAxis conventionalUpAxis(const std::string& extension);
