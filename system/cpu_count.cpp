#include "system/cpu_count.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <limits>
#include <thread>

namespace kovelmar {
namespace {

// The unsigned decimal number that is the whole of `text`; none for
// anything else, an empty text or one too large included.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

#if defined(__linux__)

struct cpu_set_free {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

// The CPUs of the process's affinity mask; 0 when it cannot be read. The
// set doubles until it holds every CPU the kernel has, so that machines of
// more than 1024 CPUs are counted whole.
unsigned affinity_cpus() {
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, cpu_set_free> set(CPU_ALLOC(cpus));
        if (set == nullptr) {
            return 0;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (sched_getaffinity(0, size, set.get()) == 0) {
            return static_cast<unsigned>(CPU_COUNT_S(size, set.get()));
        }
        if (errno != EINVAL) {
            return 0;
        }
    }
    return 0;
}

// The text of the small file at `path`; none when it cannot be read or
// holds more than 4 KiB (more than any file read here, so not one to
// trust). Read with the system's calls: no stream buffer is allocated.
std::optional<std::string> small_file(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return std::nullopt;
    }
    char text[4096];
    std::size_t got = 0;
    while (got < sizeof text) {
        const ssize_t part = ::read(file, text + got, sizeof text - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            ::close(file);
            return part == 0 ? std::optional<std::string>(std::string(text, got)) : std::nullopt;
        }
        got += static_cast<std::size_t>(part);
    }
    ::close(file);
    return std::nullopt;
}

// The CPUs the quotas of the process's cgroup and of the cgroups above it
// grant, the lowest of them; none when no quota is set or none can be read.
std::optional<unsigned> quota_cpus() {
    const std::optional<std::string> membership = small_file("/proc/self/cgroup");
    const std::optional<std::string> path =
        membership ? unified_cgroup_path(*membership) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    std::optional<unsigned> lowest;
    for (const std::string& file : quota_files(*path)) {
        if (const std::optional<std::string> cpu_max = small_file(file)) {
            const std::optional<unsigned> cpus = cpus_of_quota(*cpu_max);
            if (cpus && (!lowest || *cpus < *lowest)) {
                lowest = cpus;
            }
        }
    }
    return lowest;
}

unsigned machine_cpus() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : std::thread::hardware_concurrency();
}

std::optional<unsigned> running_count() {
    const std::optional<std::string> loadavg = small_file("/proc/loadavg");
    return loadavg ? running_tasks_of_loadavg(*loadavg) : std::nullopt;
}

#elif defined(_WIN32)

// The CPUs of the process's affinity mask; 0 when it cannot be read.
unsigned affinity_cpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        return 0;
    }
    unsigned cpus = 0;
    for (; process != 0; process &= process - 1) {
        ++cpus;
    }
    return cpus;
}

std::optional<unsigned> quota_cpus() { return std::nullopt; }
unsigned machine_cpus() { return std::thread::hardware_concurrency(); }
std::optional<unsigned> running_count() { return std::nullopt; }

#else

unsigned affinity_cpus() { return 0; }
std::optional<unsigned> quota_cpus() { return std::nullopt; }
unsigned machine_cpus() { return std::thread::hardware_concurrency(); }
std::optional<unsigned> running_count() { return std::nullopt; }

#endif

}  // namespace

unsigned online_cpus() {
    const unsigned cpus = machine_cpus();
    return cpus == 0 ? 1 : cpus;
}

std::optional<unsigned> running_tasks() { return running_count(); }

std::optional<unsigned> running_tasks_of_loadavg(std::string_view loadavg) {
    // The fourth field, "RUNNING/ALL".
    for (int field = 0; field < 3; ++field) {
        const std::size_t space = loadavg.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        loadavg.remove_prefix(space + 1);
    }
    const std::size_t slash = loadavg.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> running = whole_number(loadavg.substr(0, slash));
    if (!running || *running > std::numeric_limits<unsigned>::max()) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*running);
}

unsigned usable_cpus() {
    const unsigned affinity = affinity_cpus();
    return lowest_cpu_count(affinity, quota_cpus(),
                            affinity != 0 ? 0 : std::thread::hardware_concurrency());
}

unsigned lowest_cpu_count(unsigned affinity_cpus, std::optional<unsigned> quota_cpus,
                          unsigned machine_threads) {
    unsigned cpus = affinity_cpus != 0 ? affinity_cpus : machine_threads;
    if (quota_cpus && *quota_cpus < cpus) {
        cpus = *quota_cpus;
    }
    return cpus == 0 ? 1 : cpus;
}

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) {
        cpu_max.remove_suffix(1);
    }
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> quota = whole_number(cpu_max.substr(0, space));
    const std::optional<std::uint64_t> period = whole_number(cpu_max.substr(space + 1));
    if (!quota || !period || *quota == 0 || *period == 0) {
        return std::nullopt;  // "max" (no quota) or not a quota
    }
    const std::uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return cpus > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                       : static_cast<unsigned>(cpus);
}

std::vector<std::string> quota_files(std::string_view cgroup_path) {
    std::vector<std::string> files;
    for (;;) {
        while (!cgroup_path.empty() && cgroup_path.back() == '/') {
            cgroup_path.remove_suffix(1);
        }
        files.push_back("/sys/fs/cgroup" + std::string(cgroup_path) + "/cpu.max");
        const std::size_t parent = cgroup_path.rfind('/');
        if (parent == std::string_view::npos) {
            return files;
        }
        cgroup_path = cgroup_path.substr(0, parent);
    }
}

std::optional<std::string> unified_cgroup_path(std::string_view proc_self_cgroup) {
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = proc_self_cgroup.find('\n');
        const std::string_view line = proc_self_cgroup.substr(0, end);
        if (line.size() > 3 && line.substr(0, 3) == "0::" && line[3] == '/') {
            return std::string(line.substr(3));
        }
        if (end == std::string_view::npos) {
            break;
        }
        proc_self_cgroup.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace kovelmar
