#include "atomic_file.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
    std::string tmpl = targetDir_ + "/." + fileName_ + ".tmp-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    CleanupLock held;
    if (!mkdtemp(buf.data()))
        throw AppError("cannot write '" + target + "': " + std::strerror(errno));
    stageDir_ = buf.data();
    interrupts::addCleanup(stageDir_);
}

void checkWritable(const std::string& target) {
    fs::path p(target);
    std::string dir = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    std::error_code ec;
    if (p.filename().empty()) throw AppError("cannot write '" + target + "': not a file name");
    if (fs::is_directory(p, ec)) throw AppError("cannot write '" + target + "': it is a directory");
    if (!fs::is_directory(dir, ec)) throw AppError("cannot write '" + target + "': folder '" + dir + "' does not exist");
    if (access(dir.c_str(), W_OK) != 0) throw AppError("cannot write '" + target + "': " + std::strerror(errno));
}

StagedOutput::~StagedOutput() {
    CleanupLock held;
    interrupts::removeCleanup(stageDir_);
    std::error_code ec;
    fs::remove_all(stageDir_, ec);
}

std::string StagedOutput::stem() const { return fs::path(fileName_).stem().string(); }

void StagedOutput::commit() {
    CleanupLock held;
    std::error_code ec;
    if (!fs::exists(mainPath(), ec)) throw AppError("cannot write '" + target_ + "': nothing was written");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(stageDir_, ec))
        if (e.path().filename() != fileName_) files.push_back(e.path());
    files.push_back(mainPath());
    for (const fs::path& f : files) {
        fs::path dest = fs::path(targetDir_) / f.filename();
        fs::rename(f, dest, ec);
        if (ec) throw AppError("cannot write '" + dest.string() + "': " + ec.message());
    }
    committed_ = true;
}
