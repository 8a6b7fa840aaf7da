/*
 * Joins numbered PNG frames into a GIF or MP4 by running ffmpeg, or convert for a GIF when ffmpeg
 * is absent. The request is checked first, the helper then writes to a staged path, and the result
 * is committed only once it proves to be a non-empty file.
 */
#include "frame_movie.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>
#include "app_error.h"
#include "atomic_file.h"
#include "helper_program.h"

namespace {

// Skips leading blank space, so output that starts with empty lines still gives a useful message.
std::string firstLine(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

// Frame 7 becomes frame_00007.png. The pattern given to ffmpeg below must stay the same.
std::string frameName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", i);
    return name;
}

// Must agree with the choice of helper in joinFrames.
bool canJoinFrames(const std::string& ext) {
    if (ext == "mp4") return !findProgram("ffmpeg").empty();
    if (ext == "gif") return !findProgram("ffmpeg").empty() || !findProgram("convert").empty();
    return false;
}

void joinFrames(const std::string& framesDir, int count, const std::string& out, int fps) {
    const std::string ext = fileExtension(out);
    if (ext != "gif" && ext != "mp4") throw AppError("'" + out + "': movies are written as .gif or .mp4");
    if (count <= 0) throw AppError("'" + out + "': there are no frames to join");
    const bool ffmpeg = !findProgram("ffmpeg").empty();
    const bool convert = !findProgram("convert").empty();
    if (ext == "mp4" && !ffmpeg) throw AppError("writing '" + out + "' needs ffmpeg, which is not installed");
    if (!ffmpeg && !convert)
        throw AppError("writing '" + out + "' needs ffmpeg or ImageMagick's convert; neither is installed");

    StagedOutput staged(out);
    std::error_code ec;
    // Made absolute because the helper runs in the frames' folder, where a relative path would
    // point elsewhere.
    const std::string target = std::filesystem::absolute(staged.mainPath(), ec).string();
    // The helpers run inside the frames' folder and see only names made here; the target carries
    // an explicit protocol or format prefix so that nothing in its path is read as one.
    std::vector<std::string> argv;
    if (ffmpeg) {
        argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", std::to_string(fps),
                "-start_number", "0", "-i", "frame_%05d.png"};
        if (ext == "gif")
            argv.insert(argv.end(), {"-vf", "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer",
                                     "-loop", "0", "-f", "gif"});
        else // even sizes and the common pixel format, so that every player shows it
            argv.insert(argv.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt",
                                     "yuv420p", "-movflags", "+faststart", "-f", "mp4"});
        argv.push_back("file:" + target);
    } else {
        // The delay is in hundredths of a second: 25 fps gives 4, and 200 fps would give 0, so it
        // is raised to 1. The inner limit avoids dividing by zero.
        argv = {"convert", "-delay", std::to_string(std::max(1, 100 / std::max(fps, 1))), "-loop", "0"};
        for (int i = 0; i < count; ++i) argv.push_back("png:" + frameName(i));
        argv.push_back("gif:" + target);
    }
    ProgramRun run = runProgram(argv, framesDir);
    if (!run.started) throw AppError("cannot run " + argv[0] + ": " + firstLine(run.output));
    // A zero exit code alone is not enough; the file must exist and hold data. A throw here skips
    // the commit.
    if (run.exitCode != 0 || !std::filesystem::is_regular_file(target, ec) || std::filesystem::file_size(target, ec) == 0) {
        std::string why = firstLine(run.output);
        throw AppError(argv[0] + " could not write '" + out + "'" + (why.empty() ? "" : ": " + why));
    }
    staged.commit();
}
