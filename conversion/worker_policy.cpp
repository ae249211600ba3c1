#include "conversion/worker_policy.h"

#include <algorithm>

namespace kovelmar {
namespace {

// The most worker threads a conversion starts.
constexpr unsigned MAX_WORKERS = 32;

// A grid of fewer pieces than this (262,144 cells, 512 x 512), when its
// size is known as the memory is made, is converted on the caller's thread
// alone: handing so few pieces to workers costs more than they save
// (measured on two cores: a 300 x 300 grid is 15 % faster alone, a
// 500 x 500 one even, a 700 x 700 one faster with a worker).
constexpr std::int64_t SINGLE_THREAD_PIECES = 32;

}  // namespace

bool may_have_workers(std::int64_t grid_pieces) {
    return grid_pieces == UNKNOWN_PIECES || grid_pieces >= SINGLE_THREAD_PIECES;
}

unsigned idle_cpus(unsigned usable_cpus, unsigned machine_cpus,
                   std::optional<unsigned> running_tasks) {
    if (!running_tasks || usable_cpus < machine_cpus) {
        return usable_cpus;
    }
    const unsigned others = *running_tasks > 0 ? *running_tasks - 1 : 0;
    const unsigned idle = others < machine_cpus ? machine_cpus - others : 0;
    return std::max(1u, std::min(idle, usable_cpus));
}

unsigned workers_for_cpus(unsigned usable_cpus, std::int64_t grid_pieces) {
    if (!may_have_workers(grid_pieces)) {
        return 0;
    }
    const unsigned workers = std::min(usable_cpus < 1 ? 0 : usable_cpus - 1, MAX_WORKERS);
    return grid_pieces == UNKNOWN_PIECES
               ? workers
               : static_cast<unsigned>(std::min<std::int64_t>(workers, grid_pieces));
}

unsigned workers_for_run(unsigned memory_workers, std::int64_t grid_pieces) {
    return grid_pieces < 2
               ? 0
               : static_cast<unsigned>(std::min<std::int64_t>(memory_workers, grid_pieces));
}

}  // namespace kovelmar
