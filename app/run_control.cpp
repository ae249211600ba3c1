#include "app/run_control.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "app/console_io.h"
#include "app/console_progress.h"
#include "app/file_identity.h"
#include "grid/cell_conversion.h"
#include "grid/grid_reader.h"
#include "grid/progress.h"
#include "grid/xyz_writer.h"

namespace kovelmar {
namespace {

// The longest name the program takes: names have always been limited to
// 254 characters. Longer names are refused whole, never cut: a cut name
// could open or truncate another file.
constexpr std::size_t MAX_NAME_LENGTH = 254;

// The console texts below (banner, usage, prompts, the two "cannot open"
// messages), like the record-size line (console_progress), are kept word
// for word as users and their scripts have known them for years, odd
// spellings included ("foir", "connot", "eweils", "alsoDateikopf"). Scripts
// match them: do not correct them.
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

// Owns a C stream; closes it on every path. close() reports whether the
// stream was flushed and closed without error. The grid reader reads in
// blocks of up to 256 KiB and the conversion writes the text of a piece at
// a time (up to 512 KiB), so the streams keep their default buffers.
class stream {
public:
    stream() = default;
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    ~stream() { close(); }

    void reset(std::FILE* file) {
        close();
        file_ = file;
    }
    std::FILE* get() const { return file_; }
    bool close() {
        if (file_ == nullptr) {
            return true;
        }
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::FILE* file_ = nullptr;
};

struct console {
    std::FILE* out;
    answer_reader answers;

    void print(const char* text) const { std::fputs(text, out); }
    void print_name(const std::string& name) const { kovelmar::print_name(out, name); }

    // Reads one answer (see answer_reader). At most one character more
    // than a name may have is kept, so a longer answer is still refused,
    // never cut.
    std::string read_line() {
        std::fflush(out);  // the prompt must be visible before the answer
        return answers.read(MAX_NAME_LENGTH + 1);
    }
};

// A name the program does not take: longer than a name may be, or holding a
// NUL byte (typed at the prompt), where the C library would see it cut short.
bool unusable_name(const std::string& name) {
    return name_length(name) > MAX_NAME_LENGTH || name.find('\0') != std::string::npos;
}

// Why an output name was refused, where the user cannot see it.
enum class refusal { none, input_file, console };

// A file opened, or why not; `no_memory` when the C library had no memory
// for the stream (it allocates that before it opens, and so truncates, the
// file).
struct open_attempt {
    std::FILE* file = nullptr;
    refusal refused = refusal::none;
    bool no_memory = false;
};

open_attempt attempt_open(const std::string& name, const char* mode) {
    errno = 0;
    std::FILE* file = open_file(name, mode);
    return {file, refusal::none, file == nullptr && errno == ENOMEM};
}

open_attempt try_open_input(const std::string& name) {
    if (unusable_name(name)) {
        return {};
    }
    open_attempt attempt = attempt_open(name, "rb");
    // Some systems open a directory for reading; it holds no grid.
    if (attempt.file != nullptr && is_directory(name)) {
        std::fclose(attempt.file);
        return {};
    }
    return attempt;
}

// Opening the output truncates it, so a name that refers to the input file
// (another spelling, a link, the same FIFO or device) is refused before the
// grid is destroyed; and data written to the console's own streams would
// mix with the progress dots and messages.
open_attempt try_open_output(const std::string& name, const std::string& input_name) {
    if (unusable_name(name)) {
        return {};
    }
    if (same_file(name, input_name)) {
        return {nullptr, refusal::input_file};
    }
    if (names_console_stream(name)) {
        return {nullptr, refusal::console};
    }
    return attempt_open(name, OUTPUT_FILE_MODE);
}

struct open_request {
    const char* failure;  // followed by the name and " \r\n"
    const char* prompt;
};

const open_request INPUT_REQUEST = {"connot open or find input file ",
                                    "please enter input file name : "};
const open_request OUTPUT_REQUEST = {"cannot open or find output file ",
                                     "please enter output file name: "};

// The line that says why an output name was refused, before the usual
// message.
void report_refusal(const console& con, const std::string& name, refusal why) {
    if (why == refusal::none) {
        return;
    }
    con.print("output file ");
    con.print_name(name);
    con.print(why == refusal::input_file
                  ? " refused: it is the input file\n"
                  : " refused: it is this program's console (its standard input or output)\n");
}

enum class open_result { opened, cancelled, no_memory };

// Opens `name` with `try_open`, asking for another name while that fails.
// Ends without a file when the user gives an empty answer, or when there
// was no memory for the stream (asking again would not help).
template <typename Opener>
open_result open_with_retry(console& con, const open_request& request, std::string& name,
                            stream& target, Opener try_open) {
    for (;;) {
        const open_attempt attempt = try_open(name);
        if (attempt.file != nullptr) {
            target.reset(attempt.file);
            return open_result::opened;
        }
        if (attempt.no_memory) {
            return open_result::no_memory;
        }
        report_refusal(con, name, attempt.refused);
        con.print(request.failure);
        con.print_name(name);
        con.print(" \r\n");
        con.print(request.prompt);
        name = con.read_line();
        if (name.empty() || name[0] == '\0') {
            return open_result::cancelled;
        }
        con.print("\r\n");
    }
}

enum class failure {
    none,
    header_ended,
    header_unreadable,
    cells_ended,
    cells_unreadable,
    output_unwritable,
};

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
    }
    // Not reached: every status is mapped above. A status added later and
    // not mapped must not pass for success.
    return failure::cells_unreadable;
}

struct run_files {
    std::string input_name;
    std::string output_name;
    stream input;
    stream output;
};

// Every error message of a conversion is built here, with the file it
// concerns: the text before the name, the name, then the rest.
void report(const console& con, failure what, const run_files& files, std::int64_t cells_read,
            std::int64_t cells_expected) {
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
        con.print(" (disk full or I/O error); the output is incomplete\n");
        return;
    }
}

// The memory for the conversion could not be had: `what` names it, or is
// null when the need came up elsewhere. The output file is named too, with
// what became of it: it is opened (and truncated) only once the memory the
// conversion needs is there.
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
    con.print(files.output.get() == nullptr ? " was left as it was\n" : " is incomplete\n");
    std::fflush(con.out);
    return static_cast<int>(run_status::no_memory);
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

// Reports what went wrong, then closes both streams, input first. A failed
// close of the output may have lost its last buffered lines, so it is
// reported like any failed write.
int finish(const console& con, run_files& files, failure what, std::int64_t cells_read,
           std::int64_t cells_expected) {
    report(con, what, files, cells_read, cells_expected);
    files.input.close();
    if (!files.output.close() && what != failure::output_unwritable) {
        report(con, failure::output_unwritable, files, cells_read, cells_expected);
        what = failure::output_unwritable;
    }
    std::fflush(con.out);
    return static_cast<int>(what == failure::none ? run_status::complete : run_status::failed);
}

// The run itself, over `files`, which run() keeps so that it can name them
// should memory run out.
int run_with(console& con, run_files& files, int argc, const char* const argv[]) {
    con.print(BANNER);

    // Step 1: the two names, from the arguments or from the dialogue.
    if (argc >= 3) {
        files.input_name = argv[1];
        files.output_name = argv[2];
    } else {
        for (const char* line : USAGE_LINES) {
            con.print(line);
        }
        con.print("\nEingabedatei : ");
        files.input_name = con.read_line();
        con.print("\nAusgabedatei : ");
        files.output_name = con.read_line();
        con.print("\n");
    }

    // Step 2: open the input. Opening a FIFO or a device may wait: what is
    // printed so far shows first.
    std::fflush(con.out);
    if (const std::optional<int> status = stop_unless_opened(
            open_with_retry(con, INPUT_REQUEST, files.input_name, files.input, try_open_input),
            con, files, "the stream of the input file")) {
        return *status;
    }

    // Step 3: the memory of the conversion, all of it, before the output
    // file is opened and so truncated: a run without it leaves that file as
    // it was.
    std::optional<grid_reader> reader;
    std::optional<conversion_memory> memory;
    try {
        reader.emplace(files.input.get());
    } catch (const std::bad_alloc&) {
        return report_no_memory(con, files, "the read buffer");
    }
    try {
        memory.emplace();
    } catch (const std::bad_alloc&) {
        return report_no_memory(con, files, "the conversion buffers");
    }

    // Step 4: open the output; the input stays open while it is asked for.
    const auto open_output = [&files](const std::string& name) {
        return try_open_output(name, files.input_name);
    };
    if (const std::optional<int> status = stop_unless_opened(
            open_with_retry(con, OUTPUT_REQUEST, files.output_name, files.output, open_output),
            con, files, "the stream of the output file")) {
        return *status;
    }

    // Step 5: the value format; only exactly three arguments select one.
    const char digit = argc == 4 ? argv[3][0] : '-';
    const line_format format = select_line_format(digit);

    // Step 6: header in, header block out, then the cells.
    console_progress progress(con.out);
    grid_header header;
    switch (read_grid_header(*reader, header, progress)) {
    case read_result::ok:
        break;
    case read_result::ended:
        return finish(con, files, failure::header_ended, 0, 0);
    case read_result::failed:
        return finish(con, files, failure::header_unreadable, 0, 0);
    }
    const std::int64_t cells_expected = expected_cell_count(header);
    xyz_writer writer(files.output.get(), format);
    if (!writer.write_header_block(header)) {
        return finish(con, files, failure::output_unwritable, 0, cells_expected);
    }
    const conversion_result converted = convert_cells(*reader, writer, header, progress, *memory);
    progress.flush();
    con.print("\n");  // ends the line of progress dots
    return finish(con, files, failure_of(converted.status), converted.cells_read,
                  cells_expected);
}

}  // namespace

int run(int argc, const char* const argv[], std::FILE* console_in, std::FILE* console_out) {
    console con{console_out, answer_reader(console_in)};
    run_files files;
    try {
        return run_with(con, files, argc, argv);
    } catch (const std::bad_alloc&) {
        // What the conversion needs is had up front (step 3); this is for
        // the little the rest of a run asks for, so that no run ends in an
        // abort.
        return report_no_memory(con, files, nullptr);
    }
}

}  // namespace kovelmar
