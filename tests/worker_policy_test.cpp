// How many workers a conversion starts, from the CPUs the process may use
// and the pieces of its grid.
#include "conversion/worker_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using kovelmar::UNKNOWN_PIECES;

TEST(WorkerPolicy, WorkersForTheCpusAndTheGrid) {
    const struct {
        unsigned cpus;
        std::int64_t pieces;
        unsigned workers;
    } cases[] = {
        // One CPU: the caller's thread alone, whatever the grid.
        {1, UNKNOWN_PIECES, 0},
        {1, 489, 0},
        // One worker a CPU but one.
        {2, UNKNOWN_PIECES, 1},
        {2, 489, 1},
        {4, 489, 3},
        {15, 489, 14},
        {15, UNKNOWN_PIECES, 14},
        // At most 32, on machines of any size.
        {33, 489, 32},
        {34, 489, 32},
        {2048, UNKNOWN_PIECES, 32},
        // A grid known to be small is converted alone, on any machine.
        {15, 0, 0},
        {15, 1, 0},
        {15, 31, 0},
        {2048, 31, 0},
        {15, 32, 14},
        // Never more workers than the grid has pieces: the smallest grid
        // with workers has as many pieces as the most workers there are.
        {33, 32, 32},
        {2048, 32, 32},
        {2048, 33, 32},
        // No count of CPUs at all is taken as one.
        {0, 489, 0},
        {0, UNKNOWN_PIECES, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::workers_for_cpus(c.cpus, c.pieces), c.workers)
            << c.cpus << " CPUs, " << c.pieces << " pieces";
    }
}

TEST(WorkerPolicy, WorkersForTheRunOfTheGridAtHand) {
    const struct {
        unsigned memory_workers;
        std::int64_t pieces;
        unsigned workers;
    } cases[] = {
        // A grid of one piece or none is done on the caller's thread.
        {14, 0, 0},
        {14, 1, 0},
        // Memory made for any grid meets a grid of few pieces.
        {14, 2, 2},
        {14, 13, 13},
        {14, 14, 14},
        {14, 489, 14},
        {0, 489, 0},
        {32, 31, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::workers_for_run(c.memory_workers, c.pieces), c.workers)
            << c.memory_workers << " workers in memory, " << c.pieces << " pieces";
    }
}


TEST(WorkerPolicy, CpusThatNoOtherTaskHas) {
    const struct {
        unsigned usable;
        unsigned machine;
        std::optional<unsigned> running;
        unsigned cpus;
    } cases[] = {
        // An idle machine: this thread alone runs, every CPU is the run's.
        {15, 15, 1, 15},
        {2, 2, 1, 2},
        // Others run: the CPUs they leave, at least one.
        {15, 15, 3, 13},
        {15, 15, 15, 1},
        {15, 15, 60, 1},
        {2, 2, 2, 1},
        // A count of none running is this thread's.
        {15, 15, 0, 15},
        // Given fewer CPUs than the machine has, the machine-wide count
        // says nothing of them: they are all the run's.
        {2, 15, 40, 2},
        {1, 15, 1, 1},
        // No count from the system: every usable CPU.
        {15, 15, std::nullopt, 15},
        // More usable than online (CPUs taken offline since): no more than
        // usable.
        {16, 15, 1, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kovelmar::idle_cpus(c.usable, c.machine, c.running), c.cpus)
            << c.usable << " usable, " << c.machine << " on the machine, "
            << (c.running ? std::to_string(*c.running) : std::string("no count")) << " running";
    }
}

}  // namespace
