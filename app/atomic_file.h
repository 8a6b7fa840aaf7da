#pragma once
// Output files appear whole or not at all: everything is written into a staging folder next to the
// target (so the final rename stays on one file system) and moved into place on commit. A format
// that writes side files (a .bin beside a .gltf, a .mtl and a texture beside an .obj) stages them too.
#include <string>
#include <vector>

class StagedOutput {
public:
    // Fails with AppError when the target's folder does not exist or is not writable.
    explicit StagedOutput(const std::string& target);
    ~StagedOutput(); // removes everything staged unless committed
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Where to write the target itself, and a side file of the given name.
    std::string mainPath() const { return stageDir_ + "/" + fileName_; }
    std::string sidePath(const std::string& name) const { return stageDir_ + "/" + name; }
    const std::string& target() const { return target_; }
    // The target's file name without its extension ("ivy" for out/ivy.glb).
    std::string stem() const;

    // Moves every staged file into the target's folder, the target itself last. The files it
    // replaces come back when any of them cannot be moved.
    void commit();
    // A message about a staged file, naming the file it stands for instead.
    std::string shownAsTarget(std::string text) const;

private:
    std::string target_, targetDir_, fileName_, stageDir_;
    bool committed_ = false;
};

// Fails with the AppError StagedOutput would raise, before any work is done for the file; also
// when the name, or a side file's name the format derives from it, is longer than the folder allows.
void checkWritable(const std::string& target);
// Throws AppError when fileName plus extra characters is longer than a name in dir may be.
void checkNameLength(const std::string& target, const std::string& fileName, const std::string& dir, size_t extra = 0);

// The lower-case extension of a path without the dot ("glb"), empty when it has none.
std::string fileExtension(const std::string& path);
