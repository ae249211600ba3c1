#include "app/run_control.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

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
// messages) and the record-size line are kept word for word as users and
// their scripts have known them for years, odd spellings included ("foir",
// "connot", "eweils", "alsoDateikopf"). Scripts match them: do not correct
// them.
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
// stream was flushed and closed without error. The grid reader and the
// x-y-z writer move data in blocks of 256 KiB, so the streams keep their
// default buffers.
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
    std::FILE* in;
    std::FILE* out;

    void print(const char* text) const { std::fputs(text, out); }

    // Reads one answer: everything up to the next line feed, which is
    // consumed and not stored. At the end of input the answer holds what
    // was read, so a script that runs out of lines gives an empty answer.
    // At most one character more than a name may have is kept, so a
    // longer answer is still refused (never cut) and memory stays fixed
    // whatever arrives; the rest of the line is read and dropped.
    std::string read_line() const {
        std::fflush(out);  // the prompt must be visible before the answer
        char kept[MAX_NAME_LENGTH + 1];
        std::size_t length = 0;
        for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
            if (length < sizeof kept) {
                kept[length++] = static_cast<char>(c);
            }
        }
        return std::string(kept, length);
    }
};

// Shows the grid code's progress on the console: the record-size line and
// one dot per row. A person cannot see more than a few changes a second, so
// the console is flushed at most every tenth of a second (and at the end of
// the run): rows that cost nothing, such as those of a grid without
// columns, do not each cost a flush.
class console_progress final : public progress_observer {
public:
    explicit console_progress(std::FILE* out) : out_(out) {}

    void record_size(int bytes) override {
        std::fprintf(out_, "Groesse eines Records: %d\n", bytes);
        std::fflush(out_);  // the first row may be slow to come
    }

    // The dots are counted and written at most every FLUSH_INTERVAL: a
    // console stream may be unbuffered (the Windows C runtime does not
    // buffer one that is a character device, such as NUL), and a write per
    // row would then cost a system call per row.
    void rows_done(std::int64_t rows) override {
        pending_ += rows;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_flush_ >= FLUSH_INTERVAL) {
            flush();
            last_flush_ = now;
        }
    }

    // Writes the dots not written yet and hands them to the console; before
    // anything else is printed after the rows.
    void flush() {
        static const char DOTS[] =
            "................................................................";
        constexpr std::int64_t BLOCK = sizeof DOTS - 1;
        for (; pending_ > 0; pending_ -= BLOCK) {
            std::fwrite(DOTS, 1, static_cast<std::size_t>(pending_ < BLOCK ? pending_ : BLOCK),
                        out_);
        }
        pending_ = 0;
        std::fflush(out_);
    }

private:
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL{100};
    std::FILE* out_;
    std::int64_t pending_ = 0;
    std::chrono::steady_clock::time_point last_flush_{};
};

bool is_directory(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

// A name the program does not take: longer than a name may be, or holding a
// NUL byte (typed at the prompt), where the C library would see it cut short.
bool unusable_name(const std::string& name) {
    return name.size() > MAX_NAME_LENGTH || name.find('\0') != std::string::npos;
}

std::FILE* try_open_input(const std::string& name) {
    if (unusable_name(name)) {
        return nullptr;
    }
    std::FILE* file = std::fopen(name.c_str(), "rb");
    // Some systems open a directory for reading; it holds no grid.
    if (file != nullptr && is_directory(name)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Opening the output truncates it, so a name that refers to the input file
// (another spelling, a link, the same FIFO or device) is refused before the
// grid is destroyed; and data written to the console's own streams would
// mix with the progress dots and messages.
std::FILE* try_open_output(const std::string& name, const std::string& input_name) {
    if (unusable_name(name) || same_file(name, input_name) || names_console_stream(name)) {
        return nullptr;
    }
    return std::fopen(name.c_str(), OUTPUT_FILE_MODE);
}

struct open_request {
    const char* failure_message;  // takes the name
    const char* prompt;
};

const open_request INPUT_REQUEST = {"connot open or find input file %s \r\n",
                                    "please enter input file name : "};
const open_request OUTPUT_REQUEST = {"cannot open or find output file %s \r\n",
                                     "please enter output file name: "};

// Opens `name` with `try_open`, asking for another name while that fails.
// Returns false when the user gives an empty answer.
template <typename Opener>
bool open_with_retry(const console& con, const open_request& request, std::string& name,
                     stream& target, Opener try_open) {
    for (;;) {
        std::FILE* file = try_open(name);
        if (file != nullptr) {
            target.reset(file);
            return true;
        }
        std::fprintf(con.out, request.failure_message, name.c_str());
        con.print(request.prompt);
        name = con.read_line();
        if (name.empty() || name[0] == '\0') {
            return false;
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

// Every error message of a conversion is built here, with the file it concerns.
void report(const console& con, failure what, const run_files& files, std::int64_t cells_read,
            std::int64_t cells_expected) {
    const char* input = files.input_name.c_str();
    switch (what) {
    case failure::none:
        return;
    case failure::header_ended:
        std::fprintf(con.out,
                     "error: input file %s ends within its 48-byte header; nothing was "
                     "converted\n",
                     input);
        return;
    case failure::header_unreadable:
        std::fprintf(con.out, "error: cannot read the header of input file %s\n", input);
        return;
    case failure::cells_ended:
        std::fprintf(con.out,
                     "error: input file %s ends early: %" PRId64 " of %" PRId64
                     " cells read; the output holds the lines of the cells read\n",
                     input, cells_read, cells_expected);
        return;
    case failure::cells_unreadable:
        std::fprintf(con.out,
                     "error: cannot read input file %s (read error after %" PRId64 " of %" PRId64
                     " cells)\n",
                     input, cells_read, cells_expected);
        return;
    case failure::output_unwritable:
        std::fprintf(con.out,
                     "error: cannot write output file %s (disk full or I/O error); the "
                     "output is incomplete\n",
                     files.output_name.c_str());
        return;
    }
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

}  // namespace

int run(int argc, const char* const argv[], std::FILE* console_in, std::FILE* console_out) {
    const console con{console_in, console_out};
    con.print(BANNER);

    // Step 1: the two names, from the arguments or from the dialogue.
    run_files files;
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

    // Step 2: open both files; the input stays open while the output is asked for.
    // Opening a FIFO or a device may wait: what is printed so far shows first.
    std::fflush(con.out);
    if (!open_with_retry(con, INPUT_REQUEST, files.input_name, files.input, try_open_input)) {
        return static_cast<int>(run_status::cancelled);
    }
    const auto open_output = [&files](const std::string& name) {
        return try_open_output(name, files.input_name);
    };
    if (!open_with_retry(con, OUTPUT_REQUEST, files.output_name, files.output, open_output)) {
        return static_cast<int>(run_status::cancelled);
    }

    // Step 3: the value format; only exactly three arguments select one.
    const char digit = argc == 4 ? argv[3][0] : '-';
    const line_format format = select_line_format(digit);

    // Step 4: header in, header block out, then the cells.
    console_progress progress(con.out);
    grid_reader reader(files.input.get());
    grid_header header;
    switch (read_grid_header(reader, header, progress)) {
    case read_result::ok:
        break;
    case read_result::ended:
        return finish(con, files, failure::header_ended, 0, 0);
    case read_result::failed:
        return finish(con, files, failure::header_unreadable, 0, 0);
    }
    const std::int64_t cells_expected = expected_cell_count(header);
    // The writer hands its last lines to the stream when it goes, so it must
    // be gone before finish() closes the stream.
    conversion_result converted;
    bool header_written;
    {
        xyz_writer writer(files.output.get(), format);
        header_written = writer.write_header_block(header);
        if (header_written) {
            converted = convert_cells(reader, writer, header, progress);
        }
    }
    if (!header_written) {
        return finish(con, files, failure::output_unwritable, 0, cells_expected);
    }
    progress.flush();
    con.print("\n");  // ends the line of progress dots
    return finish(con, files, failure_of(converted.status), converted.cells_read,
                  cells_expected);
}

}  // namespace kovelmar
