#include "app/run_control.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/console.h"
#include "app/console_progress.h"
#include "app/file_opening.h"
#include "app/run_files.h"
#include "app/run_report.h"
#include "conversion/cell_conversion.h"
#include "grid/grid_reader.h"
#include "system/files.h"
#include "system/interruption.h"
#include "xyz/xyz_writer.h"

namespace kovelmar {
namespace {

// The banner and the usage lines are kept word for word as users and their
// scripts have known them for years, odd spellings included ("foir",
// "eweils", "alsoDateikopf"). Scripts match them: do not correct them.
const char* const BANNER =
    "converting binary grid into an ASCII x-y-z format (columns for x and y "
    "coordinates and foir values)\n";

const char* const USAGE_LINES[] = {
    "\n",
    "usage: kovelmar <festformatdatei> <Ascii-Datei> [<dezimalstellen>]\n",
    "\n",
    " Ascii-Datei: Format wie bei kovelmari aus ARC/Info, alsoDateikopf mit:\n",
    " ncols,nrows,xll,yll,cs,nodata eweils ein Wert pro Zeile\n",
};

// The room the name in argument `index` needs: the longest answer, or the
// argument when it is longer (a name that long is refused, but shown whole).
std::size_t name_room(const command_line& line, int index) {
    return line.argument_count >= 2
               ? std::max(ANSWER_BYTES, std::strlen(line.arguments[index]))
               : ANSWER_BYTES;
}

// The exit status of a run whose file `stream_name` did not open, or none
// when it opened.
std::optional<int> stop_unless_opened(open_result result, const console& con,
                                      const run_files& files, const char* stream_name) {
    switch (result) {
    case open_result::opened:
        return std::nullopt;
    case open_result::cancelled:
        return static_cast<int>(run_status::cancelled);
    case open_result::no_memory:
        return report_no_memory(con, files, stream_name);
    }
    return static_cast<int>(run_status::cancelled);  // not reached: every result is above
}

// The line said before the header is read, word for word as users and
// their scripts know it; flushed, since the first row may be slow to come.
void print_record_size(const console& con) {
    std::fprintf(con.out, "Groesse eines Records: %d\n", RECORD_SIZE);
    std::fflush(con.out);
}

// Why a header read did not give the header, or none when it did.
std::optional<failure> header_failure(read_result result) {
    switch (result) {
    case read_result::ok:
        return std::nullopt;
    case read_result::ended:
        return failure::header_ended;
    case read_result::failed:
        return failure::header_unreadable;
    }
    return failure::header_unreadable;  // not reached: every result is above
}

// The run itself, over `files`, which run() keeps so that it can name them
// should memory run out.
int run_with(console& con, run_files& files, const command_line& line) {
    if (line.action == command_action::version) {
        con.print("kovelmar " KOVELMAR_VERSION "\n");
        std::fflush(con.out);
        return static_cast<int>(run_status::complete);
    }
    con.print(BANNER);
    const int argc = line.argument_count;
    const char* const* const argv = line.arguments;
    if (line.action == command_action::refused || line.action == command_action::help) {
        if (line.action == command_action::refused) {
            print_refusal(con, line);
        }
        for (const char* usage_line : USAGE_LINES) {
            con.print(usage_line);
        }
        print_options(con);
        std::fflush(con.out);
        return static_cast<int>(line.action == command_action::help ? run_status::complete
                                                                    : run_status::bad_usage);
    }
    if (!files.names_had()) {
        return report_no_memory_for_names(con, argc >= 2 ? argv[0] : nullptr,
                                          argc >= 2 ? argv[1] : nullptr);
    }

    // Step 1: the two names, from the arguments or from the dialogue.
    if (argc >= 2) {
        files.input_name.assign(argv[0]);  // into the room reserved for it
        files.output_name.assign(argv[1]);
    } else {
        for (const char* usage_line : USAGE_LINES) {
            con.print(usage_line);
        }
        con.print("\nEingabedatei : ");
        con.read_line(files.input_name);
        con.print("\nAusgabedatei : ");
        con.read_line(files.output_name);
        con.print("\n");
    }

    // Step 2: open the input. Opening a FIFO or a device may wait: what is
    // printed so far shows first.
    std::fflush(con.out);
    if (const std::optional<int> status =
            stop_unless_opened(open_input(con, files.input_name, files.input), con, files,
                               "the stream of the input file")) {
        return *status;
    }

    // Step 3: the header of a regular file, read before the output is
    // opened: a file too short for it fails here, and the output stays as
    // it was; and the memory is made for its grid, no larger than the grid
    // needs. A pipe or a device is read once, in order: its memory is made
    // for any grid, and its header is read once the output is open, a short
    // one failing then, as always. Either way the header is read once, and
    // the reader reads the cells it promises from just after it.
    grid_header header;
    const bool header_first = files.input.regular_size().has_value();
    if (header_first) {
        if (const std::optional<failure> fault =
                header_failure(read_grid_header(files.input, header))) {
            print_record_size(con);
            return finish(con, files, *fault, 0, 0);
        }
    }
    const std::int64_t grid_cells = header_first ? expected_cell_count(header) : ANY_GRID;

    // Step 4: the memory of the conversion, all of it, before the output
    // file is opened and so truncated: a run without it leaves that file as
    // it was.
    std::optional<grid_reader> reader;
    std::optional<conversion_memory> memory;
    try {
        reader.emplace(files.input, header_first ? static_cast<std::uint64_t>(grid_cells)
                                                       : ANY_CELLS);
    } catch (const std::bad_alloc&) {
        return report_no_memory(con, files, "the read buffer");
    }
    try {
        memory.emplace(grid_cells);
    } catch (const std::bad_alloc&) {
        return report_no_memory(con, files, "the conversion buffers");
    }

    // Step 5: open the output; the input stays open while it is asked for.
    if (const std::optional<int> status = stop_unless_opened(
            open_output(con, files.output_name, files.input_name, files.input,
                        files.output), con, files,
            "the stream of the output file")) {
        return *status;
    }
    // From here a request to stop ends the run at a whole line.
    note_interruptions();

    // Step 6: the value format; only exactly three arguments after the
    // options select one.
    const char digit = argc == 3 ? argv[2][0] : '-';
    const line_format format = select_line_format(digit);

    // Step 7: header in (unless it is in already), header block out, then
    // the cells.
    print_record_size(con);
    if (!header_first) {
        if (const std::optional<failure> fault =
                header_failure(read_grid_header(files.input, header))) {
            return finish(con, files, *fault, 0, 0);
        }
    }
    const std::int64_t cells_expected = expected_cell_count(header);
    reader->expect_cells(static_cast<std::uint64_t>(cells_expected));
    console_progress progress(con.out);
    xyz_writer writer(files.output, format, line.options.coordinates);
    if (line.options.header_block) {
        writer.hold_header_block(header);
    }
    const conversion_result converted = convert_cells(*reader, writer, header, progress, *memory);
    progress.flush();
    con.print("\n");  // ends the line of progress dots
    // What the header says that a grid cannot mean, said once the grid is
    // converted as it says: the status is the conversion's.
    report_notes(con, files, header,
                 converted.status == conversion_status::complete
                     ? files.input.regular_size()
                     : std::nullopt);
    failure_detail detail;
    detail.output_error = writer.error();
    detail.rows_written = progress.rows();
    detail.rows_expected = header.row_count < 1 ? 0 : header.row_count;
    detail.part_of_next_row = header.column_count > 0 && converted.cells_written < cells_expected &&
                              converted.cells_written % header.column_count != 0;
    // A request to stop that came after the conversion last looked, or
    // that ended its wait for a pipe (the input then ends early), ends the
    // run as interrupted; a failed write is reported as one, and the run
    // still ends as the request would have ended it (main.cpp).
    failure what = failure_of(converted.status);
    if (interruption_requested() && what != failure::output_unwritable) {
        what = failure::interrupted;
    }
    return finish(con, files, what, converted.cells_read, cells_expected, detail);
}

}  // namespace

int run(int argc, const char* const argv[], std::FILE* console_in, std::FILE* console_out) {
    console con{console_out, answer_reader(console_in)};
    const command_line line = parse_command_line(argc, argv);
    // The names' room first: nothing a run does later allocates for them.
    run_files files(name_room(line, 0), name_room(line, 1));
    try {
        return run_with(con, files, line);
    } catch (const std::bad_alloc&) {
        // What the conversion needs is had up front (step 4); this is for
        // the little the rest of a run asks for, so that no run ends in an
        // abort.
        return report_no_memory(con, files, nullptr);
    }
}

}  // namespace kovelmar
