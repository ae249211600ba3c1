/*
 * Turns the outcome of a run into console text and an exit status. failure_of translates a
 * conversion_status into the failure that finish takes; finish prints its message through report,
 * closes both files and chooses the status last, because a failed close of the output can still
 * change the outcome. The two out-of-memory reports bypass that path: they print, flush and return
 * no_memory themselves, and close nothing. report_notes returns nothing and so has no bearing on
 * the status.
 */
#include "app/run_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/run_control.h"
#include "system/files.h"

namespace kovelmar {
namespace {

// Every error message of a conversion is built here, with the file it
// concerns: the text before the name, the name, then the rest.
void report(const console& con, failure what, const run_files& files, std::int64_t cells_read,
            std::int64_t cells_expected, const failure_detail& detail) {
    // Each case returns by itself and there is no default, so a new failure needs its own case
    // here or it prints nothing.
    switch (what) {
    case failure::none:
        return;
    case failure::header_ended:
        con.print("error: input file ");
        con.print_name(files.input_name);
        con.print(" ends within its 48-byte header; nothing was converted\n");
        return;
    case failure::header_unreadable:
        con.print("error: cannot read the header of input file ");
        con.print_name(files.input_name);
        con.print("\n");
        return;
    case failure::cells_ended:
        con.print("error: input file ");
        con.print_name(files.input_name);
        std::fprintf(con.out,
                     " ends early: %" PRId64 " of %" PRId64
                     " cells read; the output holds the lines of the cells read\n",
                     cells_read, cells_expected);
        return;
    case failure::cells_unreadable:
        con.print("error: cannot read input file ");
        con.print_name(files.input_name);
        std::fprintf(con.out, " (read error after %" PRId64 " of %" PRId64 " cells)\n",
                     cells_read, cells_expected);
        return;
    case failure::output_unwritable:
        con.print("error: cannot write output file ");
        con.print_name(files.output_name);
        con.print(" (");
        static_assert(WRITE_TRIES == 4, "the message says how many tries were made");
        // WROTE_NOTHING is a marker and not an errno value, so it is compared before the sign test
        // and never reaches strerror. A positive value is an errno; 0, no reason given, falls
        // through to the general wording.
        con.print(detail.output_error == WROTE_NOTHING
                      ? "the system took none of the bytes given, 4 times in a row"
                  : detail.output_error > 0 ? std::strerror(detail.output_error)
                                            : "disk full or I/O error");
        con.print("); the output is incomplete\n");
        return;
    case failure::interrupted:
        std::fprintf(con.out,
                     "interrupted: %" PRId64 " of %" PRId64 " rows written to output file ",
                     detail.rows_written, detail.rows_expected);
        con.print_name(files.output_name);
        // Rows are counted from 1 in the message: with 12 of 40 rows written and some cells of the
        // next one out, it says "12 of 40 rows" and "part of row 13".
        if (detail.part_of_next_row) {
            std::fprintf(con.out, ", and part of row %" PRId64, detail.rows_written + 1);
        }
        con.print(" (it ends with a whole line)\n");
        return;
    }
}

}  // namespace

// The two header failures have no conversion_status that maps to them, so a caller has to name
// them to finish directly.
failure failure_of(conversion_status status) {
    switch (status) {
    case conversion_status::complete:
        return failure::none;
    case conversion_status::input_ended:
        return failure::cells_ended;
    case conversion_status::input_failed:
        return failure::cells_unreadable;
    case conversion_status::output_failed:
        return failure::output_unwritable;
    case conversion_status::interrupted:
        return failure::interrupted;
    }
    // Not reached: every status is mapped above. A status added later and
    // not mapped must not pass for success.
    return failure::cells_unreadable;
}

// The output file is named with what became of it: it is opened (and
// truncated) only once the memory the conversion needs is there.
int report_no_memory(const console& con, const run_files& files, const char* what) {
    con.print("error: not enough memory");
    if (what != nullptr) {
        con.print(" for ");
        con.print(what);
    }
    con.print(" to convert input file ");
    con.print_name(files.input_name);
    con.print("; output file ");
    con.print_name(files.output_name);
    // The wording depends on whether the output is open at this moment, so this must run before
    // the output is closed.
    con.print(!files.output.is_open() ? " was left as it was\n" : " is incomplete\n");
    std::fflush(con.out);
    return static_cast<int>(run_status::no_memory);
}

int report_no_memory_for_names(const console& con, const char* input_name,
                               const char* output_name) {
    con.print("error: not enough memory for the names of the files");
    // Both names are needed for the longer message; if either is null, neither is printed. They
    // come as plain pointers because the strings of run_files have no memory to hold them in this
    // case.
    if (input_name != nullptr && output_name != nullptr) {
        con.print(" to convert input file ");
        con.print_name(input_name);
        con.print("; output file ");
        con.print_name(output_name);
        con.print(" was left as it was\n");
    } else {
        con.print("; nothing was converted\n");
    }
    std::fflush(con.out);
    return static_cast<int>(run_status::no_memory);
}

void report_notes(const console& con, const run_files& files, const grid_header& header,
                  std::optional<std::uint64_t> file_size) {
    // Serves twice: it makes start_finding choose between the opening of the note and a separator,
    // and at the end it tells whether there is a line to finish.
    bool noted = false;
    // Each finding after the first is set off from the one before it.
    const auto start_finding = [&con, &files, &noted] {
        if (noted) {
            con.print("; ");
        } else {
            con.print("note: input file ");
            con.print_name(files.input_name);
            con.print(": ");
            noted = true;
        }
    };
    const struct {
        const char* name;
        float value;
        const char* counted_as;
    } counts[] = {{"ncols", header.ncols, "no columns"}, {"nrows", header.nrows, "no rows"}};
    for (const auto& count : counts) {
        if (count_in_range(count.value)) {
            continue;
        }
        start_finding();
        // Only NaN differs from itself. It is told apart here because the other message prints the
        // count as a number.
        if (count.value != count.value) {
            std::fprintf(con.out, "%s is not a number (taken as %s)", count.name,
                         count.counted_as);
        } else {
            // %.0f writes the count in full, without an exponent: 3e9 appears as 3000000000.
            std::fprintf(con.out, "%s is %.0f, outside the 32-bit range (taken as %s)",
                         count.name, static_cast<double>(count.value), count.counted_as);
        }
    }
    const std::int64_t cells = expected_cell_count(header);
    // The order of the tests keeps the unsigned arithmetic in range: the size is known to cover
    // the header before the header is subtracted, and the cells are compared by division, so the
    // multiplication below cannot overflow. A file shorter than its header promises fails here and
    // gets no note.
    if (file_size && *file_size >= HEADER_BYTES &&
        static_cast<std::uint64_t>(cells) <= (*file_size - HEADER_BYTES) / RECORD_SIZE) {
        const std::uint64_t grid_bytes =
            HEADER_BYTES + static_cast<std::uint64_t>(cells) * RECORD_SIZE;
        // With 10 cells promised, a file of HEADER_BYTES + 10 * RECORD_SIZE + 7 bytes is noted as
        // having 7 bytes left over; one of exactly the promised size is not noted.
        if (*file_size > grid_bytes) {
            start_finding();
            std::fprintf(con.out,
                         "%" PRIu64 " bytes follow the %" PRId64
                         " cells its header promises (not read)",
                         *file_size - grid_bytes, cells);
        }
    }
    if (noted) {
        con.print("\n");
    }
}

// The input is closed first. A close of the output that fails (the system
// may report an error of an earlier write only then) is reported like any
// failed write.
int finish(const console& con, run_files& files, failure what, std::int64_t cells_read,
           std::int64_t cells_expected, failure_detail detail) {
    // For failure::none this prints nothing.
    report(con, what, files, cells_read, cells_expected, detail);
    files.input.close();
    // Cleared so that a close that fails without setting errno leaves 0, which report words as
    // "disk full or I/O error", and not a stale error from an earlier call.
    errno = 0;
    // The close stands first in the condition so that it runs whatever the outcome. The second
    // test only keeps a write failure that has been reported already from being reported twice.
    if (!files.output.close() && what != failure::output_unwritable) {
        // errno is taken before any other call can change it; detail is this function's own copy.
        detail.output_error = errno;
        report(con, failure::output_unwritable, files, cells_read, cells_expected, detail);
        // Replaces even none or interrupted, so a run whose output failed to close returns failed.
        // After an input failure, both messages are printed.
        what = failure::output_unwritable;
    }
    std::fflush(con.out);
    switch (what) {
    case failure::none:
        return static_cast<int>(run_status::complete);
    case failure::interrupted:
        return static_cast<int>(run_status::interrupted);
    default:
        return static_cast<int>(run_status::failed);
    }
}

}  // namespace kovelmar
