// How a run ends: the message of each failure, built in one place with the
// file it concerns, the closing of the files, and the exit status.
#pragma once

#include <cstdint>
#include <optional>

#include "app/console.h"
#include "app/run_files.h"
#include "conversion/cell_conversion.h"
#include "grid/grid_reader.h"

namespace kovelmar {

enum class failure {
    none,
    header_ended,
    header_unreadable,
    cells_ended,
    cells_unreadable,
    output_unwritable,
    interrupted,
};

// What a failure's message says beyond the files: the reason a write
// failed, and how far an interrupted run got.
struct failure_detail {
    int output_error = 0;  // errno, WROTE_NOTHING (system/files.h) or 0: none given
    std::int64_t rows_written = 0;
    std::int64_t rows_expected = 0;
    bool part_of_next_row = false;  // the lines of some cells of the next row are out too
};

failure failure_of(conversion_status status);

// The memory for the conversion could not be had: `what` names it, or is
// null when the need came up elsewhere. Says so, naming both files, and
// returns the exit status.
int report_no_memory(const console& con, const run_files& files, const char* what);

// The names' room could not be had (run_files::names_had): says so,
// naming the files when the arguments give them (`input_name` and
// `output_name`, or null), and returns the exit status. Allocates nothing.
int report_no_memory_for_names(const console& con, const char* input_name,
                               const char* output_name);

// A note, in one line, of what the input file holds that a grid of its
// header cannot mean: a count that is NaN or outside the 32-bit range, and
// bytes after the cells its header promises (`file_size`: the size of a
// regular file, when the whole grid was read; none otherwise). Nothing
// when there is nothing to note.
void report_notes(const console& con, const run_files& files, const grid_header& header,
                  std::optional<std::uint64_t> file_size);

// Reports what went wrong, closes both files and returns the exit status.
int finish(const console& con, run_files& files, failure what, std::int64_t cells_read,
           std::int64_t cells_expected, failure_detail detail = {});

}  // namespace kovelmar
