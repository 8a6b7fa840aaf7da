/*
 * Renders the scene to PNG pictures in two ways. Stills and turntables gather the geometry once
 * for a given time, frame a shot and hand both to the ray renderer. A recorder instead keeps its
 * own viewport and saves a numbered picture from the interface's redraw listener, so its frames
 * follow the redraws. Turntable and recorder number their files from 0 with the same naming, which
 * lets either folder be joined into a GIF when that is possible.
 */
#include "scene_render.h"
#include <cstdio>
#include <filesystem>
#include "app_error.h"
#include "frame_movie.h"
#include "interface.h"
#include "png_image.h"
#include "png_write.h"
#include "ray_renderer.h"
#include "render_geometry.h"
#include "viewport.h"

namespace {

// Looking down at the scene from the front left, as a person standing in front of it would.
void aim(ViewExp& view, TimeValue t) {
    ViewCamera cam = view.GetCamera();
    cam.target = Point3(0.0f, 0.0f, 0.0f);
    cam.position = Point3(-0.45f, -1.0f, 0.42f);
    cam.up = Point3(0.0f, 0.0f, 1.0f);
    cam.perspective = true;
    cam.fov = 0.7f;
    view.SetCamera(cam);
    view.ZoomExtents(SceneBoundingBox(t), 0.95f);
    view.SetBackground(0.78f, 0.85f, 0.92f);
}

} // namespace

void renderScene(const std::string& path, RenderSize size, TimeValue t, View view, const RenderProgress& progress) {
    const RenderGeometry geo = gatherRenderGeometry(t);
    const Shot shot = frameShot(geo, view, 0.0f, size.width, size.height);
    RenderSettings settings;
    settings.progress = progress;
    writePNGFile(path, size.width, size.height, renderImage(geo, shot, settings));
}

std::vector<std::string> renderTurntable(const std::string& path, int pictures, RenderSize size, TimeValue t, View view,
                                         const RenderProgress& progress) {
    namespace fs = std::filesystem;
    if (pictures < 1) throw AppError("--turntable wants 1 or more pictures");
    const fs::path target(path);
    // "out/ivy.png" gives "out/ivy_turntable": the folder for the pictures and, with ".gif" added,
    // the movie beside it.
    const std::string stem = (target.parent_path() / (target.stem().string() + "_turntable")).string();
    std::error_code ec;
    fs::create_directories(stem, ec);
    // A folder that already exists is fine, so the test is whether one is there now, not whether
    // it was just created.
    if (!fs::is_directory(stem, ec)) throw AppError("cannot write the turntable to '" + stem + "'");
    const RenderGeometry geo = gatherRenderGeometry(t);
    for (int i = 0; i < pictures; ++i) {
        // Radians. Four pictures stand at 0, 1.57, 3.14 and 4.71; the full turn is left out
        // because it would repeat the first picture when the GIF loops.
        const float turn = 6.2831853f * static_cast<float>(i) / static_cast<float>(pictures);
        const Shot shot = frameShot(geo, view, turn, size.width, size.height);
        RenderSettings settings;
        // Spreads each picture's own share over the whole run: half of the third of four is (2 +
        // 0.5) / 4 = 0.625.
        if (progress) settings.progress = [&](double f) { progress((i + f) / pictures); };
        writePNGFile(stem + "/" + frameName(i), size.width, size.height, renderImage(geo, shot, settings));
    }
    std::vector<std::string> written{stem + "/ (" + std::to_string(pictures) + " pictures)"};
    if (pictures > 1 && canJoinFrames("gif")) {
        joinFrames(stem, pictures, stem + ".gif", 12);
        written.push_back(stem + ".gif");
    }
    return written;
}

FrameRecorder::FrameRecorder(const std::string& dir, RenderSize size) : dir_(dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) throw AppError("cannot write frames to '" + dir + "'");
    Interface* ip = GetCOREInterface();
    view_ = ip->CreateView(size.width, size.height);
    aim(*view_, ip->GetTime());
    // The listener holds this object's address, so it must be cleared before the recorder goes
    // away.
    ip->SetRedrawListener([this]() {
        if (!recording_) return;
        std::string error;
        // The count rises only after a successful save, so the numbers have no gaps for the join.
        if (SavePNG(*view_, dir_ + "/" + frameName(frames_), &error)) ++frames_;
    });
}

FrameRecorder::~FrameRecorder() {
    Interface* ip = GetCOREInterface();
    ip->SetRedrawListener(nullptr);
    if (view_) ip->DestroyView(view_);
}

// Returns the GIF's path, or an empty string when none was made or on a second call.
std::string FrameRecorder::finish() {
    if (finished_) return "";
    finished_ = true;
    Interface* ip = GetCOREInterface();
    // The listener goes first, since it draws on the view destroyed next; the null then keeps the
    // destructor from destroying it again.
    ip->SetRedrawListener(nullptr);
    ip->DestroyView(view_);
    view_ = nullptr;
    if (frames_ == 0 || !canJoinFrames("gif")) return "";
    const std::string gif = dir_ + "/growth.gif";
    // The frames are written; a GIF that fails costs no other output of the run.
    try {
        joinFrames(dir_, frames_, gif, 15);
    } catch (const AppError& e) {
        std::fprintf(stderr, "tendrilla: warning: no growth.gif: %s\n", e.what());
        return "";
    }
    return gif;
}
