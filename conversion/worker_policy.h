// How many worker threads a conversion starts: chosen here alone, from the
// CPUs the process may use and the pieces of the grid.
#pragma once

#include <cstdint>
#include <optional>

namespace kovelmar {

// The pieces of a grid whose size is not known when its memory is made
// (its header comes through a pipe, say).
inline constexpr std::int64_t UNKNOWN_PIECES = -1;

// Whether a grid of `grid_pieces` pieces (UNKNOWN_PIECES: any grid) may be
// converted with workers: not one known to have fewer than 32 pieces
// (262,144 cells), for which the CPUs need not be counted.
bool may_have_workers(std::int64_t grid_pieces);

// The CPUs of the `usable_cpus` that a run gives its work: where the
// process may use every CPU of the machine (`machine_cpus`) and the system
// counts the tasks that run or wait to run now (`running_tasks`, this
// thread among them), those that no other task has, at least one; else
// all of them. A run started while others keep every CPU busy (a batch of
// tiles converted as many at a time as there are CPUs) then converts on
// its own thread: workers would only take turns with the other runs, and
// handing them pieces costs more CPU than they save. The count is of the
// whole machine, so a process given fewer CPUs than it has (taskset, a
// cpuset, a quota) takes them all.
unsigned idle_cpus(unsigned usable_cpus, unsigned machine_cpus,
                   std::optional<unsigned> running_tasks);

// The workers a conversion's memory is made for when the process may run
// on `usable_cpus` CPUs and the grid has `grid_pieces` pieces
// (UNKNOWN_PIECES: any grid). One a CPU but one: the caller's thread, which
// reads, takes the last CPU and converts and writes pieces itself whenever
// the ring is full (on two cores a second worker made a run no faster and
// cost it a tenth more CPU), at most 32. None for a grid known
// to have fewer than 32 pieces; never more than the grid has pieces.
unsigned workers_for_cpus(unsigned usable_cpus, std::int64_t grid_pieces);

// The workers a conversion of `grid_pieces` pieces starts with memory made
// for `memory_workers`: none for a grid of one piece (or none), never more
// than the grid has pieces. The memory may have been made for any grid
// before the grid's size was known.
unsigned workers_for_run(unsigned memory_workers, std::int64_t grid_pieces);

}  // namespace kovelmar
