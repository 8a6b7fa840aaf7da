#pragma once
// Pictures of the scene: the finished scene from a camera that frames it, and the frames of the
// growth (one per viewport redraw) with an animated GIF of them.
#include <string>
#include "max_types.h"

struct RenderSize {
    int width = 1280, height = 960;
};

// Renders the visible scene at time t, shaded and textured, from above and in front (the host
// looks along +y, so the front of the scene is its -y side). Throws AppError when the file cannot
// be written.
void renderScene(const std::string& path, RenderSize size = {}, TimeValue t = 0);

// While alive, every viewport redraw writes DIR/frame_NNNNN.png of a view that frames the scene
// as it stood when recording started.
class FrameRecorder {
public:
    FrameRecorder(const std::string& dir, RenderSize size);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;
    int frames() const { return frames_; }
    // Stops recording and, when ImageMagick's convert or ffmpeg is on the PATH, joins the frames
    // into DIR/growth.gif. Returns the GIF's path, or an empty string when none was made.
    std::string finish();

private:
    std::string dir_;
    class ViewExp* view_ = nullptr;
    int frames_ = 0;
    bool finished_ = false;
};
