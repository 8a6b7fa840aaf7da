#pragma once
// Numbered PNG frames joined into an animated GIF or an MP4 by ffmpeg or ImageMagick, whichever
// is installed.
#include <string>

// The frames are FRAMES_DIR/frame_00000.png, frame_00001.png, ... (count of them). Writes `out`
// (.gif or .mp4) whole or not at all. Throws AppError naming what is missing when no installed
// helper can write the format, or with the helper's first line of complaint when it fails.
void joinFrames(const std::string& framesDir, int count, const std::string& out, int framesPerSecond);

// Whether joinFrames can write this extension ("gif", "mp4") with the helpers installed.
bool canJoinFrames(const std::string& extension);

// The name of frame i inside its folder.
std::string frameName(int i);
