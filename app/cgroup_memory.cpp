/*
 * Turns two texts from /proc into one number by way of folder names. The mount table gives the
 * place of each hierarchy, each group line is mapped to a folder below that place, and the walk
 * from that folder up to the mount point lowers a shared minimum. Anything that cannot be read or
 * parsed is passed over as setting no limit, so callers get nullopt and not an error.
 */
#include "cgroup_memory.h"
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, which the parsing below takes as no groups
// and no mounts.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A limit file's value; "max" and v1's "no limit" (a page-rounded 2^63) count as none.
std::optional<double> readLimit(const std::string& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word == "max") return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // The whole word has to be a number. Writing !(v > 0.0) turns away NaN along with zero and
    // negatives, and 9.2e18 lies just under 2^63 (about 9.223e18), so the rounded value is caught
    // too.
    if (end == word.c_str() || *end != '\0' || !(v > 0.0) || v >= 9.2e18) return std::nullopt;
    return v;
}

struct Mount {
    std::string root, point; // the part of the hierarchy mounted, and where
};

// Mountinfo escapes spaces and other bytes in paths as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            // For \040 the value runs 0, 4, 32, which is a space. A backslash without three octal
            // digits after it is copied as it stands.
            int v = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                if (i + k >= s.size() || s[i + k] < '0' || s[i + k] > '7') octal = false;
                else v = v * 8 + (s[i + k] - '0');
            }
            if (octal) {
                out += static_cast<char>(v);
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The cgroup2 mount and the v1 mount that carries the memory controller.
void findMounts(const std::string& mountinfo, std::optional<Mount>& v2, std::optional<Mount>& v1) {
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        std::string x;
        while (w >> x) f.push_back(x);
        size_t dash = 0;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // The number of optional fields before the dash varies, so the type is counted from the
        // dash. A line without one leaves dash at f.size() and is skipped here, which also keeps
        // the indexes below in range.
        if (dash < 5 || dash + 3 > f.size()) continue;
        const std::string& type = f[dash + 1];
        Mount m{unescape(f[3]), unescape(f[4])};
        if (type == "cgroup2" && !v2) v2 = m;
        if (type == "cgroup" && !v1 && dash + 3 < f.size()) {
            std::istringstream opts(f[dash + 3]);
            std::string o;
            while (std::getline(opts, o, ','))
                if (o == "memory") v1 = m;
        }
    }
}

// The folder of a group under a mount, or empty when the mount does not show it.
std::string groupFolder(const Mount& m, const std::string& group) {
    // With root /docker/ab, the group /docker/ab/job becomes /job under the mount point. The slash
    // added in the comparison keeps /docker/abc from passing as a child of /docker/ab.
    std::string rel;
    if (m.root == "/") rel = group;
    else if (group == m.root) rel = "/";
    else if (group.compare(0, m.root.size() + 1, m.root + "/") == 0) rel = group.substr(m.root.size());
    else rel = group; // a namespaced view: the path is already relative to what is mounted
    // Such a path climbs out of what is mounted, so no folder under the mount stands for it.
    if (rel.find("/..") != std::string::npos) return {};
    return m.point + (rel == "/" ? "" : rel);
}

// For the point /sys/fs/cgroup and a group /a/b this reads the file in b, then a, then the mount
// point itself. A parent's smaller limit replaces the child's, and a folder without the file
// changes nothing.
void tightenUpTo(const std::string& point, std::string folder, const char* file, std::optional<double>& least) {
    while (true) {
        if (auto v = readLimit(folder + "/" + file))
            if (!least || *v < *least) least = v;
        if (folder.size() <= point.size()) break;
        folder = folder.substr(0, folder.rfind('/'));
        if (folder.size() < point.size()) break;
    }
}

} // namespace

std::optional<double> cgroupMemoryLimit(const std::string& procCgroup, const std::string& mountinfo) {
    std::optional<Mount> v2, v1;
    findMounts(mountinfo, v2, v1);
    std::optional<double> least;
    std::istringstream lines(procCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
        size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string controllers = line.substr(a + 1, b - a - 1), group = line.substr(b + 1);
        if (group.empty() || group[0] != '/') continue;
        // Lines of both kinds may occur together on a system that mounts both hierarchies; they
        // lower the same minimum.
        if (controllers.empty() && line.compare(0, a, "0") == 0 && v2) {
            std::string folder = groupFolder(*v2, group);
            if (!folder.empty()) tightenUpTo(v2->point, folder, "memory.max", least);
        }
        std::istringstream names(controllers);
        std::string n;
        bool memory = false;
        while (std::getline(names, n, ',')) memory = memory || n == "memory";
        if (memory && v1) {
            std::string folder = groupFolder(*v1, group);
            if (!folder.empty()) tightenUpTo(v1->point, folder, "memory.limit_in_bytes", least);
        }
    }
    return least;
}

std::optional<double> cgroupMemoryLimit() {
    return cgroupMemoryLimit(slurp("/proc/self/cgroup"), slurp("/proc/self/mountinfo"));
}
