/*
 * Follows files through StagedOutput: they are written to the paths it hands out, and reach the
 * target folder only on commit. Destroying it without a commit drops them.
 */
#include <filesystem>
#include <fstream>
#include "app_error.h"
#include "app_fixture.h"
#include "atomic_file.h"

namespace fs = std::filesystem;

namespace {

class Staged : public AppTest {
protected:
    // Counts files and folders alike, so a leftover staging folder would show up in the total.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

TEST_F(Staged, NothingAppearsUntilCommitThenEveryFileAtOnce) {
    {
        StagedOutput out(path("scene.gltf"));
        std::ofstream(out.mainPath()) << "{}";
        std::ofstream(out.sidePath("scene.bin")) << "bin";
        EXPECT_FALSE(fs::exists(path("scene.gltf")));
        EXPECT_EQ(out.stem(), "scene");
        out.commit();
    }
    EXPECT_TRUE(fs::exists(path("scene.gltf")));
    EXPECT_TRUE(fs::exists(path("scene.bin")));
    EXPECT_EQ(entries(), 2u); // the staging folder is gone
}

TEST_F(Staged, AbandonedWriteLeavesNothingAndKeepsTheOldFile) {
    std::ofstream(path("keep.obj")) << "old";
    {
        StagedOutput out(path("keep.obj"));
        // The scope ends without a commit, so the destructor has to discard the half-written file.
        std::ofstream(out.mainPath()) << "half";
    }
    std::ifstream in(path("keep.obj"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Staged, RefusesTargetsThatCannotBeWritten) {
    EXPECT_THROW(StagedOutput(path("missing/dir/x.glb")), AppError);
    EXPECT_THROW(StagedOutput(dir.string()), AppError); // a directory
    // Construction succeeds for this target; it is the commit that fails.
    StagedOutput empty(path("never.glb"));
    EXPECT_THROW(empty.commit(), AppError); // nothing was written
}

TEST(FileExtension, IsLowerCaseWithoutTheDot) {
    EXPECT_EQ(fileExtension("a/b/Scene.GLB"), "glb");
    EXPECT_EQ(fileExtension("noext"), "");
    // The dot belongs to a folder name, so the file has no extension.
    EXPECT_EQ(fileExtension("dir.v2/file"), "");
}
} // namespace
