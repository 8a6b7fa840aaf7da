#pragma once
// PNG encoding of RGBA images (row by row from the top), for embedded textures and picture files.
#include <string>
#include <vector>

std::vector<unsigned char> encodePNG(int width, int height, const std::vector<unsigned char>& rgba);
// Writes through a staged file; throws AppError when the file cannot be written.
void writePNGFile(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba);
