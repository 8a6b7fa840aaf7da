// Helper programs get their arguments as they are: no shell reads them.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "app_fixture.h"
#include "frame_movie.h"
#include "helper_program.h"

namespace fs = std::filesystem;

namespace {
const char* const kHostile[] = {
    "frames'; touch PWNED; echo '", "$(touch PWNED)", "`touch PWNED`", "a b  c", "*", "; touch PWNED", "\"quoted\"",
    "-n",
};
}

class HelperProgram : public AppTest {};

TEST_F(HelperProgram, PassesEveryArgumentVerbatim) {
    for (const char* arg : kHostile) {
        SCOPED_TRACE(arg);
        // printf prints its second argument untouched; a shell would have split or run it.
        ProgramRun r = runProgram({"printf", "[%s]", arg}, dir.string());
        ASSERT_TRUE(r.started) << r.output;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, std::string("[") + arg + "]");
    }
    EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

TEST_F(HelperProgram, ReportsExitStatusAndMissingPrograms) {
    ProgramRun fails = runProgram({"false"});
    EXPECT_TRUE(fails.started);
    EXPECT_EQ(fails.exitCode, 1);
    ProgramRun missing = runProgram({"tendrilla-no-such-helper"});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.output.find("not found"), std::string::npos);
    EXPECT_EQ(findProgram("tendrilla-no-such-helper"), "");
    EXPECT_FALSE(findProgram("sh").empty());
    // A folder that does not exist is an error of the run, not a run somewhere else.
    EXPECT_FALSE(runProgram({"true"}, path("no/such/folder")).started);
}

// The frames folder's name reaches the GIF step as a file name only.
TEST_F(HelperProgram, FramesFolderNamedLikeACommandIsJustAFolder) {
    const std::string name = "frames'; touch PWNED; echo '";
    ProgramRun r = runProgram({TENDRILLA_COMMAND, "grow", "--seed", "-130,-17,1", "--iterations", "6", "--leaves",
                               "none", "--out", "ivy.glb", "--frames", name},
                              dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        EXPECT_NE(e.path().filename(), "PWNED") << e.path();
    }
    EXPECT_TRUE(fs::is_directory(dir / name));
    EXPECT_TRUE(fs::is_regular_file(dir / name / frameName(0)));
    if (canJoinFrames("gif")) {
        EXPECT_GT(fs::file_size(dir / name / "growth.gif"), 0u);
    }
}
