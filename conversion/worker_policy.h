// How many worker threads a conversion starts: chosen here alone, from the
// CPUs the process may use and the pieces of the grid.
#pragma once

#include <cstdint>

namespace kovelmar {

// The pieces of a grid whose size is not known when its memory is made
// (its header comes through a pipe, say).
inline constexpr std::int64_t UNKNOWN_PIECES = -1;

// Whether a grid of `grid_pieces` pieces (UNKNOWN_PIECES: any grid) may be
// converted with workers: not one known to have fewer than 32 pieces
// (262,144 cells), for which the CPUs need not be counted.
bool may_have_workers(std::int64_t grid_pieces);

// The workers a conversion's memory is made for when the process may run
// on `usable_cpus` CPUs and the grid has `grid_pieces` pieces
// (UNKNOWN_PIECES: any grid). One a CPU but one: the caller's thread, which
// reads and writes, takes the last CPU and converts pieces itself whenever
// the oldest is not done (on two cores a second worker made a run no
// faster and cost it a tenth more CPU), at most 32. None for a grid known
// to have fewer than 32 pieces; never more than the grid has pieces.
unsigned workers_for_cpus(unsigned usable_cpus, std::int64_t grid_pieces);

// The workers a conversion of `grid_pieces` pieces starts with memory made
// for `memory_workers`: none for a grid of one piece (or none), never more
// than the grid has pieces. The memory may have been made for any grid
// before the grid's size was known.
unsigned workers_for_run(unsigned memory_workers, std::int64_t grid_pieces);

}  // namespace kovelmar
