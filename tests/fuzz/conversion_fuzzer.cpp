// Fuzzes the whole conversion on an in-memory grid: the first byte is the
// decimal-places character, the second the decimals of x and y (its value
// modulo 11: 0 to 9, or 10 for %g), the rest is the grid file. The output
// must be the header block followed by exactly the lines snprintf gives for
// the complete cells above nodata, whatever the header says.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "conversion/cell_conversion.h"
#include "grid/grid_reader.h"
#include "grid/progress.h"
#include "tests/expected_lines.h"
#include "xyz/xyz_writer.h"

namespace {

// The grid as a stream with a descriptor, which the reader reads: a pipe
// that holds all of it (the fuzzer's inputs are smaller than a pipe's
// room), its writing end closed so that the grid ends there.
constexpr std::size_t PIPE_ROOM = 65536;  // Linux's default
struct grid_input {
    kovelmar::file file;
    grid_input(const std::uint8_t* grid, std::size_t size) {
        int ends[2];
        if (pipe(ends) != 0) {
            return;
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t written = write(ends[1], grid + done, size - done);
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        close(ends[1]);
        file = kovelmar::file(ends[0]);
        if (done != size) {
            file.close();
        }
    }
};

// An output file in memory, read back whole by text().
struct memory_output {
    kovelmar::file file{memfd_create("conversion_fuzzer_output", 0)};
    std::string text() const {
        std::string bytes;
        char chunk[65536];
        std::uint64_t at = 0;
        bool failed = false;
        while (const std::size_t count = file.read_at(at, chunk, sizeof chunk, failed)) {
            bytes.append(chunk, count);
            at += count;
        }
        return bytes;
    }
};

// Counts what the conversion reports.
struct counted_progress final : kovelmar::progress_observer {
    std::int64_t rows = 0;
    bool bad_report = false;
    void rows_done(std::int64_t done) override {
        bad_report = bad_report || done < 1;
        rows += done;
    }
};

float cell_at(const std::uint8_t* cells, std::int64_t index) {
    std::uint32_t bits = 0;
    for (int byte = 0; byte < 4; ++byte) {
        bits |= static_cast<std::uint32_t>(cells[index * 4 + byte]) << (8 * byte);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The memory of a conversion with none, one or two workers (the lines must
// not depend on them), made once: making it for every input would take
// most of the fuzzer's time.
kovelmar::conversion_memory& memory_for(unsigned workers) {
    static kovelmar::conversion_memory memories[] = {
        kovelmar::conversion_memory(kovelmar::ANY_GRID, 0),
        kovelmar::conversion_memory(kovelmar::ANY_GRID, 1),
        kovelmar::conversion_memory(kovelmar::ANY_GRID, 2)};
    return memories[workers];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size - 2 > PIPE_ROOM) {
        return 0;  // too short to say anything, or more than the pipe holds
    }
    const char digit = static_cast<char>(data[0]);
    const int decimals = data[1] % 11;
    const kovelmar::coordinate_format coordinates{
        decimals == 10 ? kovelmar::GENERAL_COORDINATES : decimals};
    const std::uint8_t* grid = data + 2;
    const std::size_t grid_size = size - 2;

    grid_input in(grid, grid_size);
    memory_output out;
    if (!in.file.is_open() || !out.file.is_open()) {
        std::abort();
    }

    const kovelmar::line_format format = kovelmar::select_line_format(digit);
    counted_progress progress;
    kovelmar::grid_header header;
    const kovelmar::read_result header_read = kovelmar::read_grid_header(in.file, header);
    if (header_read != kovelmar::read_result::ok) {
        if (grid_size >= 48) {
            std::abort();  // a complete header must read
        }
        return 0;
    }
    kovelmar::grid_reader reader(in.file);
    reader.expect_cells(static_cast<std::uint64_t>(kovelmar::expected_cell_count(header)));
    std::size_t header_size;
    kovelmar::conversion_result result;
    {
        kovelmar::xyz_writer writer(out.file, format, coordinates);
        writer.hold_header_block(header);
        if (!writer.flush()) {
            std::abort();
        }
        header_size = out.text().size();
        result = kovelmar::convert_cells(reader, writer, header, progress,
                                         memory_for(static_cast<unsigned>(size % 3)));
    }
    const std::string written = out.text();

    // The expected lines, cell by cell from the bytes.
    const std::int64_t available = static_cast<std::int64_t>((grid_size - 48) / 4);
    const std::int64_t expected_cells = kovelmar::expected_cell_count(header);
    const std::int64_t cells = expected_cells < available ? expected_cells : available;
    const bool complete = expected_cells <= available;
    if (result.status != (complete ? kovelmar::conversion_status::complete
                                   : kovelmar::conversion_status::input_ended) ||
        result.cells_read != cells) {
        std::abort();
    }
    std::vector<float> read_cells;
    for (std::int64_t index = 0; index < cells; ++index) {
        read_cells.push_back(cell_at(grid + 48, index));
    }
    const std::string expected =
        kovelmar_test::expected_lines(header, read_cells, format, coordinates);
    const std::string lines = written.substr(header_size);
    if (lines != expected) {
        std::fprintf(stderr, "conversion differs from snprintf\n");
        std::abort();
    }
    // One row reported per complete row.
    const std::int64_t rows = header.column_count < 1
                                  ? (header.row_count > 0 ? header.row_count : 0)
                                  : cells / header.column_count;
    if (progress.bad_report || progress.rows != rows) {
        std::fprintf(stderr, "progress reports differ: %lld rows\n",
                     static_cast<long long>(progress.rows));
        std::abort();
    }
    return 0;
}
