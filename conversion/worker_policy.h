// How many worker threads a conversion starts: chosen here alone, from the
// CPUs the process may use and the pieces of the grid.
#pragma once

#include <cstdint>

namespace kovelmar {

// The pieces of a grid whose size is not known when its memory is made
// (its header comes through a pipe, say).
inline constexpr std::int64_t UNKNOWN_PIECES = -1;

// The most worker threads a conversion starts.
inline constexpr unsigned MAX_WORKERS = 32;

// A grid of fewer pieces than this (262,144 cells, 512 x 512), when its
// size is known as the memory is made, is converted on the caller's thread
// alone: handing so few pieces to workers costs more than they save
// (measured on two cores: a 300 x 300 grid is 15 % faster alone, a
// 500 x 500 one even, a 700 x 700 one faster with a worker).
inline constexpr std::int64_t SINGLE_THREAD_PIECES = 32;

// Whether a grid of `grid_pieces` pieces (UNKNOWN_PIECES: any grid) may be
// converted with workers: not one known to have fewer than
// SINGLE_THREAD_PIECES pieces, for which the CPUs need not be counted.
bool may_have_workers(std::int64_t grid_pieces);

// The workers a conversion's memory is made for when the process may run
// on `usable_cpus` CPUs and the grid has `grid_pieces` pieces
// (UNKNOWN_PIECES: any grid). One a CPU but one: the caller's thread, which
// reads and writes, takes the last CPU and converts pieces itself whenever
// the oldest is not done (on two cores a second worker made a run no
// faster and cost it a tenth more CPU). None for a grid known to have
// fewer than SINGLE_THREAD_PIECES pieces; never more than the grid has
// pieces, nor more than MAX_WORKERS.
unsigned workers_for_cpus(unsigned usable_cpus, std::int64_t grid_pieces);

// The workers a conversion of `grid_pieces` pieces starts with memory made
// for `memory_workers`: none for a grid of one piece (or none), never more
// than the grid has pieces. The memory may have been made for any grid
// before the grid's size was known.
unsigned workers_for_run(unsigned memory_workers, std::int64_t grid_pieces);

}  // namespace kovelmar
