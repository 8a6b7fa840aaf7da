#pragma once
// PNG files of rendered views (and of any RGBA8 image).
#include <cstdint>
#include <string>
#include <vector>

class ViewExp;

// Writes through a temporary file next to the target and renames it, so that a failed write never
// leaves a partial image behind. On failure returns false with a one-line reason in *error.
bool SavePNG(const ViewExp& view, const std::string& path, std::string* error);
bool SavePNG(int width, int height, const std::vector<uint8_t>& rgba, const std::string& path,
             std::string* error);

// Reads any PNG as RGBA8, row by row from the top.
bool LoadPNG(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba,
             std::string* error);

// True when the host was built with PNG support.
bool HavePNG();
