#include "atomic_file.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include "app_error.h"
#include "interrupts.h"

namespace fs = std::filesystem;

namespace {
// Staging folders are made, committed and removed under the interrupt watcher's lock, which
// removes those still listed when it ends the process.
struct CleanupLock {
    CleanupLock() { interrupts::lock(); }
    ~CleanupLock() { interrupts::unlock(); }
};
} // namespace

std::string fileExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

StagedOutput::StagedOutput(const std::string& target) : target_(target) {
    fs::path p(target);
    if (p.filename().empty()) throw AppError("cannot write '" + target + "': not a file name");
    fileName_ = p.filename().string();
    targetDir_ = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    std::error_code ec;
    if (fs::is_directory(p, ec)) throw AppError("cannot write '" + target + "': it is a directory");
    if (!fs::is_directory(targetDir_, ec))
        throw AppError("cannot write '" + target + "': folder '" + targetDir_ + "' does not exist");
    checkNameLength(target, fileName_, targetDir_);
    // A short staging name: the files inside keep their final names, so a name that fits the
    // folder fits the staging folder too.
    std::string tmpl = targetDir_ + "/.tendrilla-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    CleanupLock held;
    if (!mkdtemp(buf.data()))
        throw AppError("cannot write '" + target + "': " + std::strerror(errno));
    stageDir_ = buf.data();
    interrupts::addCleanup(stageDir_);
}

void checkNameLength(const std::string& target, const std::string& fileName, const std::string& dir, size_t extra) {
    long max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (max <= 0) max = 255;
    if (fileName.size() + extra > static_cast<size_t>(max))
        throw AppError("cannot write '" + target + "': the file name is too long (" + std::to_string(fileName.size()) +
                       " characters" + (extra ? ", and its side files add up to " + std::to_string(extra) : std::string()) +
                       "; the folder allows " + std::to_string(max) + ")");
}

void checkWritable(const std::string& target) {
    fs::path p(target);
    std::string dir = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    std::error_code ec;
    if (p.filename().empty()) throw AppError("cannot write '" + target + "': not a file name");
    if (fs::is_directory(p, ec)) throw AppError("cannot write '" + target + "': it is a directory");
    if (!fs::is_directory(dir, ec)) throw AppError("cannot write '" + target + "': folder '" + dir + "' does not exist");
    if (access(dir.c_str(), W_OK) != 0) throw AppError("cannot write '" + target + "': " + std::strerror(errno));
    // The longest name a format adds beside the file: "_ivyLeaf.png" for a texture of an .obj or
    // .dae, ".bin" for a .gltf, ".mtl" for an .obj (what the stem loses is its extension).
    std::string name = p.filename().string(), ext = fileExtension(target);
    size_t stem = p.stem().string().size(), side = 0;
    if (ext == "obj" || ext == "dae" || ext == "fbx") side = stem + std::string("_ivyLeaf.png").size();
    else if (ext == "gltf") side = stem + 4;
    checkNameLength(target, name, dir, side > name.size() ? side - name.size() : 0);
}

StagedOutput::~StagedOutput() {
    CleanupLock held;
    interrupts::removeCleanup(stageDir_);
    std::error_code ec;
    fs::remove_all(stageDir_, ec);
}

std::string StagedOutput::stem() const { return fs::path(fileName_).stem().string(); }

std::string StagedOutput::shownAsTarget(std::string text) const {
    const std::string from = stageDir_ + "/", to = targetDir_ + "/";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

namespace {
void syncFolder(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
} // namespace

void StagedOutput::commit() {
    CleanupLock held;
    std::error_code ec;
    if (!fs::exists(mainPath(), ec)) throw AppError("cannot write '" + target_ + "': nothing was written");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(stageDir_, ec))
        if (e.path().filename() != fileName_) files.push_back(e.path());
    files.push_back(mainPath());
    // The files replace the old ones together or not at all: the old ones move into the staging
    // folder first (same file system, so renames), and come back if any new one fails to move in.
    fs::path backup = fs::path(stageDir_) / ".old";
    fs::create_directory(backup, ec);
    if (ec) throw AppError("cannot write '" + target_ + "': " + ec.message());
    std::vector<fs::path> moved, placed;
    auto undo = [&] {
        std::error_code ignored;
        for (const fs::path& d : placed) fs::remove(d, ignored);
        for (const fs::path& n : moved) fs::rename(backup / n, fs::path(targetDir_) / n, ignored);
    };
    for (const fs::path& f : files) {
        fs::path dest = fs::path(targetDir_) / f.filename();
        if (fs::is_directory(fs::symlink_status(dest, ec)))
            throw AppError("cannot write '" + dest.string() + "': it is a directory");
    }
    for (const fs::path& f : files) {
        fs::path dest = fs::path(targetDir_) / f.filename();
        if (fs::symlink_status(dest, ec).type() == fs::file_type::not_found) continue;
        fs::rename(dest, backup / f.filename(), ec);
        if (ec) {
            undo();
            throw AppError("cannot write '" + dest.string() + "': " + ec.message());
        }
        moved.push_back(f.filename());
    }
    for (const fs::path& f : files) {
        fs::path dest = fs::path(targetDir_) / f.filename();
        fs::rename(f, dest, ec);
        if (ec) {
            undo();
            throw AppError("cannot write '" + dest.string() + "': " + ec.message());
        }
        placed.push_back(dest);
    }
    syncFolder(targetDir_);
    committed_ = true;
}
