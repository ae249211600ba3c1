// How the CPUs a process may use are counted from what the system says:
// the affinity mask, the cgroup's quota and the machine's count.
#include "system/cpu_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// A zero affinity means that nothing is known, not that no CPU may be used. So {0, 3, 8} gives 3
// and not 0, and with the mask, the quota and the machine's count all unknown the result is still
// one, never zero.
TEST(UsableCpus, LowestOfTheMaskAndTheQuota) {
    const struct {
        unsigned affinity;
        std::optional<unsigned> quota;
        unsigned machine;
        unsigned cpus;
    } cases[] = {
        {15, std::nullopt, 15, 15},
        {2, std::nullopt, 15, 2},   // taskset -c 0,1 on fifteen cores
        {15, 2, 15, 2},             // a quota of two CPUs' time
        {2, 4, 15, 2},              // the mask is lower than the quota
        {2048, std::nullopt, 2048, 2048},
        {0, std::nullopt, 8, 8},    // no mask to be read: the machine's count
        {0, 3, 8, 3},
        {0, std::nullopt, 0, 1},    // nothing known: one
        {1, std::nullopt, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::lowest_cpu_count(c.affinity, c.quota, c.machine), c.cpus)
            << c.affinity << " in the mask, quota " << (c.quota ? std::to_string(*c.quota) : "none")
            << ", " << c.machine << " on the machine";
    }
}

// The expected order runs from the process's own cgroup up to the root, and the vectors are
// compared element by element, so the order counts as well as the names. For "/a//b/" the trailing
// slash is dropped, the doubled one stays in the first name, and the step up skips both slashes at
// once. The next entry is therefore /a, with no extra one for "/a/".
TEST(UsableCpus, QuotaFilesOfTheCgroupAndThoseAboveIt) {
    using files = std::vector<std::string>;
    const struct {
        const char* path;
        files expected;
    } cases[] = {
        {"/", {"/sys/fs/cgroup/cpu.max"}},
        {"/batch", {"/sys/fs/cgroup/batch/cpu.max", "/sys/fs/cgroup/cpu.max"}},
        {"/user.slice/user-1000.slice/session-2.scope",
         {"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/cpu.max",
          "/sys/fs/cgroup/user.slice/user-1000.slice/cpu.max",
          "/sys/fs/cgroup/user.slice/cpu.max", "/sys/fs/cgroup/cpu.max"}},
        {"/a//b/", {"/sys/fs/cgroup/a//b/cpu.max", "/sys/fs/cgroup/a/cpu.max",
                    "/sys/fs/cgroup/cpu.max"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::quota_files(c.path), c.expected) << c.path;
    }
}

// The process's own mask, narrowed to one CPU and put back: the count
// follows it.
TEST(UsableCpus, FollowTheAffinityMask) {
#if defined(__linux__)
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    const unsigned before = kovelmar::usable_cpus();
    // At most, not equal: a cgroup quota on the machine that runs the test may put the count below
    // the number of CPUs in the mask.
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&own)));
    cpu_set_t one;
    CPU_ZERO(&one);
    // The CPU is taken from the process's own mask, since CPU 0 may not be among those it is
    // allowed to use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &own)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = kovelmar::usable_cpus();
    // The full mask is put back before the narrowed count is judged, so that the tests that run
    // later in this process have all their CPUs again.
    ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(narrowed, 1u);
    // Equal to the first count only if each call reads the mask afresh; a value kept from the
    // narrowed call would still be one.
    EXPECT_EQ(kovelmar::usable_cpus(), before);
#elif defined(_WIN32)
    DWORD_PTR own = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &own, &system));
    const unsigned before = kovelmar::usable_cpus();
    // Keeps only the lowest set bit of the mask: for own = 1100 in binary, ~own + 1 ends in 0100,
    // and the AND leaves 0100.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), own & (~own + 1)));
    const unsigned narrowed = kovelmar::usable_cpus();
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), own));
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(kovelmar::usable_cpus(), before);
#else
    GTEST_SKIP() << "no affinity mask to narrow on this system";
#endif
}

// The quota is divided by the period and rounded up, so 150000 of 100000 gives 2 and 1000 of
// 100000 gives 1. A quotient too large for unsigned is held at 4294967295, while a quota that does
// not fit 64 bits is no quota. The form is strict: two numbers with a single space between them,
// the line feed optional.
TEST(UsableCpus, QuotaOfCpuMax) {
    const struct {
        const char* text;
        std::optional<unsigned> cpus;
    } cases[] = {
        {"max 100000\n", std::nullopt},
        {"max 100000", std::nullopt},
        {"max\n", std::nullopt},
        {"150000 100000\n", 2u},
        {"50000 100000\n", 1u},
        {"100000 100000\n", 1u},
        {"100001 100000\n", 2u},
        {"200000 100000", 2u},
        {"1000 100000\n", 1u},
        {"1500000 1000000\n", 2u},
        {"3200000 100000\n", 32u},
        {"18446744073709551615 1\n", 4294967295u},
        // Not a quota: no limit.
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"150000\n", std::nullopt},
        {"0 100000\n", std::nullopt},
        {"150000 0\n", std::nullopt},
        {"-50000 100000\n", std::nullopt},
        {"150000 100000 7\n", std::nullopt},
        {"150000  100000\n", std::nullopt},
        {"1.5 1\n", std::nullopt},
        {"18446744073709551616 1\n", std::nullopt},
        {"max max\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes in the message make an empty text or a lone line feed visible when a case
        // fails.
        EXPECT_EQ(kovelmar::cpus_of_quota(c.text), c.cpus) << '"' << c.text << '"';
    }
}

// The count is the number before the slash in the fourth field: 17/1403 gives 17. Zero is a valid
// count, distinct from no value. 4294967296, one more than unsigned holds, gives no value rather
// than wrapping to 0; unlike the quota, it is not clamped.
TEST(UsableCpus, RunningTasksOfProcLoadavg) {
    const struct {
        const char* text;
        std::optional<unsigned> running;
    } cases[] = {
        {"0.10 1.28 4.05 1/220 22287\n", 1u},
        {"15.02 14.80 9.31 17/1403 99881\n", 17u},
        {"0.00 0.00 0.00 0/1 1", 0u},
        // Not the count.
        {"", std::nullopt},
        {"0.10 1.28 4.05\n", std::nullopt},
        {"0.10 1.28 4.05 220 22287\n", std::nullopt},
        {"0.10 1.28 4.05 /220 22287\n", std::nullopt},
        {"0.10 1.28 4.05 x/220 22287\n", std::nullopt},
        {"0.10 1.28 4.05 4294967296/4294967297 1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::running_tasks_of_loadavg(c.text), c.running) << '"' << c.text << '"';
    }
}

// The line wanted has hierarchy number 0 and an empty controller list, and may stand anywhere in
// the text. The number must match as a whole: "10::/x" contains "0::" but is another hierarchy.
// The root "/" is a path, whereas nothing after the second colon is none.
TEST(UsableCpus, UnifiedCgroupOfProcSelfCgroup) {
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},
        {"0::/batch/job42", "/batch/job42"},
        // A hybrid layout: the unified line among the others.
        {"12:cpu,cpuacct:/a\n4:memory:/b\n0::/c\n", "/c"},
        {"0::/c\n1:name=systemd:/d\n", "/c"},
        // No unified hierarchy, or no path in it.
        {"4:memory:/b\n1:cpu:/\n", std::nullopt},
        {"10::/x\n", std::nullopt},
        {"0::\n", std::nullopt},
        {"0:cpu:/x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::unified_cgroup_path(c.text), c.path) << '"' << c.text << '"';
    }
}

}  // namespace
