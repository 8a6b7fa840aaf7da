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

    // Moves every staged file into the target's folder, the target itself last.
    void commit();

private:
    std::string target_, targetDir_, fileName_, stageDir_;
    bool committed_ = false;
};

// Fails with the AppError StagedOutput would raise, before any work is done for the file.
void checkWritable(const std::string& target);

// The lower-case extension of a path without the dot ("glb"), empty when it has none.
std::string fileExtension(const std::string& path);
