#include "conversion/worker_policy.h"

#include <algorithm>

namespace kovelmar {

bool may_have_workers(std::int64_t grid_pieces) {
    return grid_pieces == UNKNOWN_PIECES || grid_pieces >= SINGLE_THREAD_PIECES;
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
