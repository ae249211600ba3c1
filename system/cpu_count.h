// The CPUs this process may run on: its affinity mask and its cgroup's CPU
// quota, so that a run given two CPUs of a larger machine (by taskset, a
// container or a batch system) sizes itself to two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovelmar {

// The CPUs the process may use, at least 1: those of its affinity mask
// and, where lower, its cgroup's CPU quota; what the C++ library says the
// machine runs at once when neither can be read.
unsigned usable_cpus();

// The CPUs the machine has online (the C++ library's count where the
// system gives none), at least 1.
unsigned online_cpus();

// The tasks of the whole machine that run or wait to run now, this
// thread among them (Linux: the running count of /proc/loadavg); none
// where the system does not say.
std::optional<unsigned> running_tasks();

// That count from the text of /proc/loadavg ("0.50 0.40 0.30 RUNNING/ALL
// LAST_PID"); none for text that does not hold it.
std::optional<unsigned> running_tasks_of_loadavg(std::string_view loadavg);

// The count of the three sources that decides: `quota_cpus` where it is
// lower than `affinity_cpus`, `machine_threads` when the mask could not be
// read (0), and at least 1.
unsigned lowest_cpu_count(unsigned affinity_cpus, std::optional<unsigned> quota_cpus,
                          unsigned machine_threads);

// The CPUs a cgroup's quota grants, from the text of its cpu.max file
// ("QUOTA PERIOD" in microseconds, the quota rounded up to whole CPUs):
// none for "max PERIOD" (no quota) and for text that is not a quota.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

// The path of the process's cgroup in the unified hierarchy, from the text
// of /proc/self/cgroup (its "0::PATH" line); none when there is no such line.
std::optional<std::string> unified_cgroup_path(std::string_view proc_self_cgroup);

// The cpu.max files whose quotas bind a process in the cgroup at
// `cgroup_path`: its own and those of the cgroups above it, up to the root
// of the hierarchy as mounted at /sys/fs/cgroup (the root of a container's
// own cgroups, where its quota is).
std::vector<std::string> quota_files(std::string_view cgroup_path);

}  // namespace kovelmar
