/*
 * Writes RGBA8 pixels to PNG files and reads PNG files back as RGBA8 through libpng, or reports
 * missing support when built without it. Saving goes to a temporary file that is renamed over the
 * target once writing and closing have succeeded. libpng signals errors by longjmp, so the calls
 * that transfer image data sit in small helpers that set the jump point and return false. The
 * outer functions own the file, the libpng structures and the buffers, and release them on both
 * outcomes.
 */
#include "png_image.h"
#include "viewport.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#ifdef TENDRILLA_HAVE_PNG
#include <csetjmp>
#include <png.h>
#endif

namespace {
// Callers may pass null when they don't want the reason.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}
} // namespace

bool SavePNG(const ViewExp& view, const std::string& path, std::string* error) {
    return SavePNG(view.Width(), view.Height(), view.pixels(), path, error);
}

#ifdef TENDRILLA_HAVE_PNG

bool HavePNG() {
    return true;
}

namespace {
// libpng requires that an error handler not return. This one saves the message in the string
// registered with the png structure, then jumps to the setjmp made last, which makes that helper
// return false.
void pngError(png_structp png, png_const_charp msg) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = msg ? msg : "libpng error";
    png_longjmp(png, 1);
}
// An empty handler replaces libpng's default, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Everything libpng touches across its longjmp lives here, outside the function that sets the jump.
struct PngWrite {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
};

// The row table is built by the caller, so a jump back to the setjmp here skips no destructor of a
// local object.
bool writeRows(PngWrite& w, int width, int height, const std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(w.png, nullptr);
    return true;
}
} // namespace

bool SavePNG(int width, int height, const std::vector<uint8_t>& rgba, const std::string& path,
             std::string* error) {
    // Casting width first makes the product size_t, so large sizes don't overflow int. A 100 by 50
    // image needs at least 20000 bytes, and extra bytes are ignored.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        setError(error, path + ": no image to write");
        return false;
    }
    // The process id keeps two processes saving to the same path from sharing a temporary file.
    // Staying in the target's folder lets rename work, since it can't cross file systems.
    std::string tmp = path + ".tmp." + std::to_string(static_cast<long>(getpid()));
    PngWrite w;
    w.file = std::fopen(tmp.c_str(), "wb");
    if (!w.file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.message, pngError, pngWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    bool ok = w.png && w.info;
    if (ok) {
        std::vector<png_bytep> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] =
                const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4);
        ok = writeRows(w, width, height, rows);
    } else {
        w.message = "out of memory";
    }
    png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
    // Buffered data may reach the disk only at fclose, so a full disk can first show here. An
    // earlier error message is kept in preference to this one.
    if (std::fclose(w.file) != 0 && ok) {
        ok = false;
        w.message = std::strerror(errno);
    }
    // On POSIX, rename replaces an existing target in one step, so a reader sees either the old
    // image or the complete new one.
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        w.message = std::strerror(errno);
    }
    if (!ok) {
        std::remove(tmp.c_str());
        setError(error, path + ": " + w.message);
    }
    return ok;
}

namespace {
struct PngRead {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
};

// Two steps, each with its own jump point, so that no object with a destructor is live across a
// longjmp out of libpng.
bool readInfo(PngRead& r, png_uint_32* w, png_uint_32* h) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, r.file);
    // LoadPNG has already consumed the eight signature bytes, so libpng must be told not to expect
    // them again.
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    *w = png_get_image_width(r.png, r.info);
    *h = png_get_image_height(r.png, r.info);
    int type = png_get_color_type(r.png, r.info), depth = png_get_bit_depth(r.png, r.info);
    // Whatever the file holds, hand back 8-bit RGBA.
    if (depth == 16) png_set_strip_16(r.png);
    // The conversions combine by case. A palette image without transparency becomes RGB here and
    // gains 0xff alpha from the filler below; with a tRNS chunk, its alpha comes from that chunk
    // instead. A 1-bit gray image is widened to 8 bits, then to RGB, then filled.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    if (trns) png_set_tRNS_to_alpha(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    // Filler is added when neither the colour type nor a tRNS chunk supplies alpha, so the output
    // has four channels in each case.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !trns) png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    // Applies the transforms requested above to the row layout, so they have to be set before this
    // call.
    png_read_update_info(r.png, r.info);
    return true;
}

bool readRows(PngRead& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}
} // namespace

bool LoadPNG(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba,
             std::string* error) {
    PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    unsigned char sig[8] = {};
    // A file shorter than eight bytes fails here as well, before any libpng structure exists.
    bool ok = std::fread(sig, 1, 8, r.file) == 8 && png_sig_cmp(sig, 0, 8) == 0;
    if (!ok) r.message = "not a PNG file";
    if (ok) {
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.message, pngError, pngWarning);
        if (r.png) r.info = png_create_info_struct(r.png);
        ok = r.png && r.info;
        if (!ok) r.message = "out of memory";
    }
    png_uint_32 w = 0, h = 0;
    if (ok) ok = readInfo(r, &w, &h);
    if (ok) {
        // Four bytes per pixel matches the RGBA layout readInfo asked for. With a width of 3, row
        // 2 starts at byte 24.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
        std::vector<png_bytep> rows(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
        ok = readRows(r, rows.data());
        // The outputs are assigned after a full read, so on failure the caller's size and pixels
        // stay as they were.
        if (ok) {
            *width = static_cast<int>(w);
            *height = static_cast<int>(h);
            *rgba = std::move(pixels);
        }
    }
    // Reached on success and failure alike. The structure is null if the signature check failed,
    // and the info pointer may be null if its creation failed.
    if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    std::fclose(r.file);
    if (!ok) setError(error, path + ": " + r.message);
    return ok;
}

#else

// Without libpng the same functions exist, so callers link unchanged and get a false result with a
// reason.
bool HavePNG() {
    return false;
}

bool SavePNG(int, int, const std::vector<uint8_t>&, const std::string& path, std::string* error) {
    setError(error, path + ": this build has no PNG support (libpng was not found)");
    return false;
}

bool LoadPNG(const std::string& path, int*, int*, std::vector<uint8_t>*, std::string* error) {
    setError(error, path + ": this build has no PNG support (libpng was not found)");
    return false;
}

#endif
