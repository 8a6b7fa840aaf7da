#pragma once
// The memory limit of the control group this process runs in. /sys/fs/cgroup/memory.max is the
// root group's file; a process in a container, a systemd unit or a job runner sits in a group of
// its own below it, and every group on the way up may limit it. Both hierarchies are read: v2
// (memory.max) and v1's memory controller (memory.limit_in_bytes).
#include <optional>
#include <string>

// The least limit of the process's group and its ancestors up to the mount, in bytes; nullopt
// when none is set. procCgroup is the text of /proc/self/cgroup, mountinfo that of
// /proc/self/mountinfo; the files are read where the mounts say.
std::optional<double> cgroupMemoryLimit(const std::string& procCgroup, const std::string& mountinfo);

// The same for this process.
std::optional<double> cgroupMemoryLimit();
