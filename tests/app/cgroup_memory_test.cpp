// The memory limit of the process's own control group and the groups above it, in both hierarchies.
#include <filesystem>
#include <fstream>
#include "app_fixture.h"
#include "cgroup_memory.h"

namespace fs = std::filesystem;

namespace {

class CgroupMemory : public AppTest {
protected:
    // Stands in for one group's limit file, with the trailing newline the kernel also writes.
    // Parent folders are made on the way, but they get no limit file unless a call names them.
    void limit(const std::string& folder, const char* file, const std::string& value) {
        fs::create_directories(dir / folder);
        std::ofstream(dir / folder / file) << value << "\n";
    }
    // Builds one mountinfo line. The root is the group path that the mount shows at its top, and
    // the tail after the dash holds the filesystem type and, for v1, the controllers.
    std::string mount(const std::string& id, const std::string& root, const std::string& folder, const std::string& tail) {
        return id + " 23 0:26 " + root + " " + (dir / folder).string() + " rw,relatime - " + tail + "\n";
    }
};

TEST_F(CgroupMemory, TheLeastLimitOnTheWayUpFromTheProcesssGroup) {
    const char* v2 = "memory.max";
    const char* v1 = "memory.limit_in_bytes";
    // This is 2^63 - 4096. The v1 files hold a number even when nothing is limited, so this one
    // must be read as no limit.
    const std::string unlimitedV1 = "9223372036854771712";
    limit("v2", v2, "max");
    limit("v2/user.slice", v2, "2147483648");
    limit("v2/user.slice/job", v2, "max");
    limit("v2/tight", v2, "4000000000");
    limit("v2/tight/job", v2, "1073741824");
    limit("v1", v1, unlimitedV1);
    limit("v1/process_api", v1, unlimitedV1);
    limit("v1/process_api/abc", v1, "536870912");
    limit("v1/free/abc", v1, unlimitedV1);
    // The mount for this folder has /process_api as its root, so the group /process_api/abc is
    // found at part/abc: the root has to be taken off the group path first.
    limit("part/abc", v1, "300000000");
    const std::string v2mount = mount("30", "/", "v2", "cgroup2 cgroup2 rw");
    // The cpu mount points to a folder that is never made; a lookup must pick the v1 mount by its
    // memory controller, not by its type alone.
    const std::string v1mount = mount("36", "/", "v1", "cgroup cgroup rw,memory") +
                                mount("37", "/", "elsewhere", "cgroup cgroup rw,cpu");
    struct Case {
        const char* name;
        std::string cgroup, mountinfo;
        // A double holds these byte counts exactly, so they can be compared with plain equality.
        double expected; // 0: no limit
    } cases[] = {
        {"v2, a parent's limit", "0::/user.slice/job\n", v2mount, 2147483648.0},
        {"v2, the group's own, tighter", "0::/tight/job\n", v2mount, 1073741824.0},
        {"v2, the root only", "0::/\n", v2mount, 0},
        {"v1, the group's own", "4:memory:/process_api/abc\n0::/\n", v1mount, 536870912.0},
        {"v1, with other controllers", "4:cpu,memory:/process_api/abc\n", v1mount, 536870912.0},
        {"v1, unlimited everywhere", "4:memory:/free/abc\n", v1mount, 0},
        {"v1, a mount of part of the hierarchy", "4:memory:/process_api/abc\n",
         mount("38", "/process_api", "part", "cgroup cgroup rw,memory"), 300000000.0},
        {"both, the least wins", "4:memory:/process_api/abc\n0::/tight/job\n", v1mount + v2mount, 536870912.0},
        {"no memory mount", "4:memory:/process_api/abc\n", mount("37", "/", "elsewhere", "cgroup cgroup rw,cpu"), 0},
        {"a path that climbs out", "0::/../../etc\n", v2mount, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<double> got = cgroupMemoryLimit(c.cgroup, c.mountinfo);
        // The streamed *got is evaluated only when the expectation fails, which is when got holds
        // a value.
        if (c.expected == 0) EXPECT_FALSE(got.has_value()) << *got;
        else EXPECT_EQ(got.value_or(-1), c.expected);
    }
}

} // namespace
