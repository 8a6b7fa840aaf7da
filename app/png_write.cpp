/*
 * Encodes RGBA pixels to PNG in memory with libpng, and puts such bytes on disk through a staged
 * output. The file writer encodes before it stages or opens anything, so a bad image fails without
 * touching the disk. Its commit comes last, reached after a full write and a clean close.
 */
#include "png_write.h"
#include <png.h>
#include <cstdio>
#include "app_error.h"
#include "atomic_file.h"

std::vector<unsigned char> encodePNG(int width, int height, const std::vector<unsigned char>& rgba) {
    // The rows are read straight out of rgba, so it must hold at least four bytes per pixel: 2 x 2
    // needs 16. The cast makes the product a size_t rather than an int.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4)
        throw AppError("cannot encode an empty image");
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw AppError("cannot encode PNG: out of memory");
    }
    // libpng reports an error by jumping back here, so this stands before the calls that write;
    // both structs are freed before throwing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw AppError("cannot encode PNG");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A lighter deflate: rendered pictures shrink little more at the default level and take
    // several times as long to write.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void writePNGFile(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba) {
    std::vector<unsigned char> bytes = encodePNG(width, height, rgba);
    StagedOutput staged(path);
    FILE* f = std::fopen(staged.mainPath().c_str(), "wb");
    if (!f) throw AppError("cannot write '" + path + "'");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes what is still buffered, so its failure counts as a failed write. It stands
    // first so that the file is closed even after a short fwrite.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw AppError("cannot write '" + path + "': disk full?");
    staged.commit();
}
