#pragma once
// Pictures of the scene: the finished scene from a camera that frames it, turntables, and the
// frames of the growth as the viewport shows it (one per redraw) with an animated GIF of them.
#include <functional>
#include <string>
#include <vector>
#include "max_types.h"
#include "render_view.h"

struct RenderSize {
    int width = 1280, height = 960;
};

// Renders the visible scene at time t with the ray-cast renderer, framed on what it holds, from
// the given view (the default looks down from the front left; the front of a scene is its -y
// side). Throws AppError when the file cannot be written.
// progress: told the share done, from 0 to 1.
using RenderProgress = std::function<void(double)>;
void renderScene(const std::string& path, RenderSize size = {}, TimeValue t = 0, View view = View::Default,
                 const RenderProgress& progress = {});

// N pictures around the scene, the camera turning about the vertical from the given view:
// STEM_turntable/frame_NNNNN.png next to the path, and STEM_turntable.gif when ffmpeg or
// ImageMagick is installed. Returns what was written.
std::vector<std::string> renderTurntable(const std::string& path, int pictures, RenderSize size = {}, TimeValue t = 0,
                                         View view = View::Default, const RenderProgress& progress = {});

// While alive, every viewport redraw writes DIR/frame_NNNNN.png of a view that frames the scene
// as it stood when recording started.
class FrameRecorder {
public:
    FrameRecorder(const std::string& dir, RenderSize size);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;
    int frames() const { return frames_; }
    // Redraws make frames only while recording (from the start): the growth, not the plug-in's
    // redraws while it builds branches and leaves, which show the preview cleared.
    void record(bool on) { recording_ = on; }
    // Stops recording and, when ImageMagick's convert or ffmpeg is on the PATH, joins the frames
    // into DIR/growth.gif. Returns the GIF's path, or an empty string when none was made (a helper
    // that fails is reported on stderr as a warning).
    std::string finish();

private:
    std::string dir_;
    class ViewExp* view_ = nullptr;
    int frames_ = 0;
    bool finished_ = false, recording_ = true;
};
