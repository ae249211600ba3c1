#include "conversion/cell_conversion.h"
#include "conversion/pieces.h"
#include "conversion/x_texts.h"
#include "decimal/number_format.h"
#include "grid/cell_centre.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <sys/syscall.h>
#include <sys/uio.h>
#endif
#if !defined(_WIN32)
#include <csignal>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_lines.h"
#include "line_ends.h"
#include "open_files.h"
#include "recorded_progress.h"
#include "test_files.h"

namespace {

using kovelmar::cell_centre_x;
using kovelmar::cell_centre_y;
using kovelmar::conversion_status;
using kovelmar::grid_header;
using kovelmar_test::captured_output;
using kovelmar_test::grid_bytes;
using kovelmar_test::open_for_reading;
using kovelmar_test::scratch_dir;
using kovelmar_test::write_file;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(CellCentre, CentresOfTheCornerCells) {
    // 3 columns and 2 rows of 10 from (100, 200): the top row has the largest y.
    EXPECT_EQ(cell_centre_x(1, 10, 100), 105.0);
    EXPECT_EQ(cell_centre_x(3, 10, 100), 125.0);
    EXPECT_EQ(cell_centre_y(1, 2, 10, 200), 215.0);
    EXPECT_EQ(cell_centre_y(2, 2, 10, 200), 205.0);
    EXPECT_EQ(cell_centre_x(1, -2, 0), -1.0);  // negative cell size: no special case
}

TEST(CellCentre, CornerSumIsSinglePrecisionAndTheHalfCellDouble) {
    // 2^24 + 1 is not a float: the corner rounds to 2^24 before the half cell
    // is applied in double precision. All-double arithmetic would give
    // 16777216.5 and 16777217.5.
    EXPECT_EQ(cell_centre_x(1, 1, 16777216.0f), 16777215.5);
    EXPECT_EQ(cell_centre_y(1, 2, 1, 16777216.0f), 16777216.5);
    // The product is rounded to float before the sum: 3 * 0.1f rounds to the
    // float nearest 0.3, which cancels -0.3f exactly. A fused multiply-add
    // would leave a residue of about 7e-9.
    EXPECT_EQ(cell_centre_x(3, 0.1f, -0.3f), -0.0500000007450580596923828125);
    // The half cell is the float cell size widened, then halved.
    EXPECT_EQ(cell_centre_y(1, 1, 0.1f, 0), 0.0500000007450580596923828125);
}

// The centre of a cell computed so that no step can be fused into a
// multiply-add, whatever the compiler is allowed: the product of the cell
// number and the cell size is exact in double (at most 18 and 24
// significant bits), and so is its sum with the corner for the corners and
// cell sizes used with it (their exponents are less than 29 apart); the
// casts to float round each as the single-precision steps do.
double unfused_centre(std::int32_t cells_from_corner, float cs, float corner, double half) {
    const auto product =
        static_cast<float>(static_cast<double>(cells_from_corner) * static_cast<double>(cs));
    const auto sum = static_cast<float>(static_cast<double>(product) + static_cast<double>(corner));
    return static_cast<double>(sum) + half;
}

grid_header make_header(float ncols, float nrows, float xll, float yll, float cs,
                        float nodata) {
    grid_header header;
    header.ncols = ncols;
    header.nrows = nrows;
    header.xll = xll;
    header.yll = yll;
    header.cs = cs;
    header.nodata = nodata;
    header.column_count = kovelmar::count_from_float(ncols);
    header.row_count = kovelmar::count_from_float(nrows);
    return header;
}

// `count` cells, every one with data, no two neighbours alike.
std::vector<float> full_cells(std::size_t count) {
    std::vector<float> cells(count);
    for (std::size_t i = 0; i < count; ++i) {
        cells[i] = static_cast<float>(i % 977) * 0.25f;
    }
    return cells;
}

struct converted {
    kovelmar::conversion_result result;
    std::string lines;
    std::string dots;
};

// The worker counts every conversion in these tests runs with: none (the
// caller's thread alone), one, two, an odd larger number and as many as a
// machine of fifteen cores gives.
constexpr unsigned WORKER_COUNTS[] = {0, 1, 2, 5, 14};

// Where a conversion's cells come from: the file, or a pipe that a thread
// feeds with the same bytes in pieces of odd sizes, so that the reads come
// short and wait (not on Windows, whose tests read files).
enum class cells_from { file, pipe };
#if defined(_WIN32)
const std::vector<cells_from> FILE_AND_PIPE = {cells_from::file};
#else
const std::vector<cells_from> FILE_AND_PIPE = {cells_from::file, cells_from::pipe};
#endif

const char* describe(cells_from from) { return from == cells_from::file ? "a file" : "a pipe"; }

// The cells of the file at `path`, read from it or through a pipe.
class cell_source {
public:
    // Through a pipe, the feeder may hold back all but the first
    // `held_after` bytes until `gate` is ready.
    cell_source(const std::filesystem::path& path, cells_from from,
                std::size_t held_after = SIZE_MAX,
                std::shared_future<void> gate = std::shared_future<void>()) {
        if (from == cells_from::file) {
            file_ = open_for_reading(path);
            return;
        }
#if !defined(_WIN32)
        // A conversion that stops early leaves the feeder writing to a
        // pipe nobody reads: its write then fails instead of ending the test.
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        file_ = kovelmar::file(ends[0]);
        std::string bytes = kovelmar_test::read_file(path);
        feeder_ = std::thread([bytes = std::move(bytes), end = ends[1], held_after, gate] {
            constexpr std::size_t SIZES[] = {1, 4093, 3, 65537, 30011};
            std::size_t at = 0;
            for (std::size_t k = 0; at < bytes.size(); ++k) {
                if (at == held_after && gate.valid() &&
                    gate.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                    break;
                }
                const std::size_t till = at < held_after ? std::min(held_after, bytes.size())
                                                         : bytes.size();
                const std::size_t size = std::min(SIZES[k % 5], till - at);
                const ssize_t written = write(end, bytes.data() + at, size);
                if (written <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(written);
            }
            close(end);
        });
#endif
    }
    ~cell_source() {
        file_.close();
        if (feeder_.joinable()) {
            feeder_.join();
        }
    }
    cell_source(const cell_source&) = delete;
    cell_source& operator=(const cell_source&) = delete;

    kovelmar::file& file() { return file_; }

private:
    kovelmar::file file_;
    std::thread feeder_;
};

// Converts the cells that `cells` holds (standing right after the header)
// into `output` as the program would, in the general format, with memory
// made for any grid and up to `workers` workers.
kovelmar::conversion_result convert_into(kovelmar::file& cells, kovelmar::file& output,
                                         const grid_header& header, unsigned workers,
                                         kovelmar::progress_observer& progress) {
    kovelmar::grid_reader in(cells);
    in.expect_cells(static_cast<std::uint64_t>(kovelmar::expected_cell_count(header)));
    kovelmar::conversion_memory memory(kovelmar::ANY_GRID, workers);
    kovelmar::xyz_writer writer(output, kovelmar::select_line_format('-'));
    return kovelmar::convert_cells(in, writer, header, progress, memory);
}

// The memories every conversion in these tests runs with: made for any
// grid and for the grid at hand, with each number of workers asked for
// (memory made for a grid of fewer than 32 pieces has none), and made for
// a grid of 1000 cells (pieces of 1000 cells, no workers): memory made for
// a smaller grid serves a larger one all the same.
struct memory_choice {
    bool for_this_grid;
    std::int64_t grid_cells;  // when not for this grid
    unsigned workers;
};
std::vector<memory_choice> memory_choices() {
    std::vector<memory_choice> choices;
    for (const bool for_this_grid : {false, true}) {
        for (const unsigned workers : WORKER_COUNTS) {
            choices.push_back({for_this_grid, kovelmar::ANY_GRID, workers});
        }
    }
    choices.push_back({false, 1000, 0});
    return choices;
}

std::string describe(const memory_choice& choice) {
    return "up to " + std::to_string(choice.workers) + " workers, memory for " +
           (choice.for_this_grid ? std::string("this grid")
            : choice.grid_cells == kovelmar::ANY_GRID
                ? std::string("any grid")
                : std::to_string(choice.grid_cells) + " cells");
}

// Runs the conversion over `cells` (plus any stray trailing bytes) standing
// right after the header, as the program would, once with each memory and
// each source of the cells; every run must give the same result, lines and
// dots.
converted convert(const grid_header& header, const std::vector<float>& cells, char digit = '-',
                  const std::string& tail = "", kovelmar::coordinate_format coordinates = {},
                  const std::vector<cells_from>& sources = {cells_from::file}) {
    scratch_dir dir;
    write_file(dir / "cells.bin", grid_bytes({0, 0, 0, 0, 0, 0}, cells).substr(48) + tail);
    std::optional<converted> first;
    for (const cells_from from : sources) {
        for (const memory_choice& choice : memory_choices()) {
            const std::string workers = describe(choice) + ", from " + describe(from);
            cell_source source(dir / "cells.bin", from);
            kovelmar::grid_reader in(source.file());
            captured_output out;
            kovelmar_test::recorded_progress console;
            in.expect_cells(static_cast<std::uint64_t>(kovelmar::expected_cell_count(header)));
            kovelmar::conversion_memory memory(
                choice.for_this_grid ? kovelmar::expected_cell_count(header) : choice.grid_cells,
                choice.workers);
            kovelmar::xyz_writer writer(out.get(), kovelmar::select_line_format(digit),
                                        coordinates);
            const kovelmar::conversion_result result =
                kovelmar::convert_cells(in, writer, header, console, memory);
            converted run{result, kovelmar_test::with_lf_line_ends(out.text()), console.text};
            if (!first) {
                first = std::move(run);
                continue;
            }
            EXPECT_EQ(run.result.status, first->result.status) << workers;
            EXPECT_EQ(run.result.cells_read, first->result.cells_read) << workers;
            EXPECT_TRUE(run.lines == first->lines) << workers << ": the lines differ";
            EXPECT_EQ(run.dots, first->dots) << workers;
        }
    }
    return *first;
}

TEST(ConvertCells, ThreeByTwoGridSkipsNodataAndBelow) {
    const converted c =
        convert(make_header(3, 2, 100, 200, 10, -99), {1.5f, -99, 3, -100, 0, 7.25f});
    EXPECT_EQ(c.result.status, conversion_status::complete);
    EXPECT_EQ(c.result.cells_read, 6);
    EXPECT_EQ(c.lines, "105\t215\t1.5\n125\t215\t3\n115\t205\t0\n125\t205\t7.25\n");
    EXPECT_EQ(c.dots, "..");
}

TEST(ConvertCells, WhichCellsHoldData) {
    const struct {
        const char* name;
        float nodata;
        std::vector<float> cells;
        const char* expected;
    } cases[] = {
        {"nodata 0 drops zero and negative data", 0, {-5, 0, 2, -0.0f},
         "2.5\t0.5\t2\n"},
        {"NaN cells are never written", -99, {NaN, -NaN, 1, NaN},
         "2.5\t0.5\t1\n"},
        {"nodata NaN: nothing compares greater", NaN, {1, 2, INF, -INF}, ""},
        {"nodata -inf: every finite and +inf cell", -INF, {-INF, -1e30f, INF, -0.0f},
         "1.5\t0.5\t-1e+30\n2.5\t0.5\tinf\n3.5\t0.5\t-0\n"},
        {"nodata +inf: nothing is greater", INF, {INF, 3.4e38f, 0, 1}, ""},
        {"every cell equal to nodata", -9999, {-9999, -9999, -9999, -9999}, ""},
    };
    for (const auto& c : cases) {
        const converted run = convert(make_header(4, 1, 0, 0, 1, c.nodata), c.cells);
        EXPECT_EQ(run.result.status, conversion_status::complete) << c.name;
        EXPECT_EQ(run.lines, c.expected) << c.name;
        EXPECT_EQ(run.dots, ".") << c.name << ": one dot per row, with or without data";
    }
}

TEST(ConvertCells, DegenerateCountsReadNothing) {
    const struct {
        const char* name;
        float ncols, nrows;
        const char* dots;
    } cases[] = {
        {"zero rows", 3, 0, ""},
        {"zero columns, three rows", 0, 3, "..."},
        {"negative columns", -3.5f, 2, ".."},
        {"fractional columns below one", 0.9f, 1, "."},
        {"NaN rows", 3, NaN, ""},
    };
    for (const auto& c : cases) {
        // An empty cell stream: any read would end the conversion early.
        const converted run = convert(make_header(c.ncols, c.nrows, 0, 0, 1, -1), {});
        EXPECT_EQ(run.result.status, conversion_status::complete) << c.name;
        EXPECT_EQ(run.result.cells_read, 0) << c.name;
        EXPECT_EQ(run.lines, "") << c.name;
        EXPECT_EQ(run.dots, c.dots) << c.name;
    }
}

// Cells with data among runs of nodata and NaN of every length around the
// groups of cells the loop tests at once, in rows that cross the reader's buffer,
// the pieces and the columns whose x texts are kept: the lines are exactly
// those of the cells above nodata, in file order.
TEST(ConvertCells, DataAmongRunsOfNodataAcrossGroupsBuffersAndColumns) {
    const float nodata = -9999;
    const struct {
        const char* name;
        float ncols, nrows;
        std::function<float(std::int64_t)> cell;
    } cases[] = {
        {"runs of 1 to 40 nodata cells", 300, 3,
         [&](std::int64_t i) {
             // A data cell after each run; the run lengths go 1, 2, ... 40.
             std::int64_t run = 1;
             for (std::int64_t start = 0;; start += run + 1, ++run) {
                 if (i < start + run) {
                     return i % 3 == 0 ? NaN : nodata - static_cast<float>(i % 2);
                 }
                 if (i == start + run) {
                     return static_cast<float>(i) * 0.25f;
                 }
             }
         }},
        {"only the last cell of each row", 100, 4,
         [&](std::int64_t i) { return i % 100 == 99 ? 7.5f : nodata; }},
        {"wider than the read buffer and the x texts", 70001, 2,
         [&](std::int64_t i) {
             return i % 997 == 0 || i % 70001 == 70000 ? static_cast<float>(i) : nodata;
         }},
        {"dense", 40, 3, [&](std::int64_t i) { return static_cast<float>(i) - 0.5f; }},
        // Pieces of consecutive cells that begin and end inside rows, and
        // rows that span many pieces.
        {"one row", 40000, 1, [&](std::int64_t i) { return static_cast<float>(i % 13); }},
        {"one column", 1, 20000, [&](std::int64_t i) { return static_cast<float>(i) * 0.5f; }},
        // Runs of nodata longer than a piece, some longer than 2^19 cells,
        // across the reader's buffer, between cells with data; a grid that
        // starts with one; a grid of nodata only.
        {"starts with a long run of nodata", 5000, 300,
         [&](std::int64_t i) {
             return i >= 700000 && i % 3 == 0 ? static_cast<float>(i % 1000) : nodata;
         }},
        {"nodata only", 5000, 300, [&](std::int64_t) { return nodata; }},
        {"long runs of nodata", 5000, 300,
         [&](std::int64_t i) {
             return i % 600011 < 3 || (i < 200000 && i % 9000 == 0) || i == 1499999
                        ? static_cast<float>(i % 1000)
                        : nodata;
         }},
        {"rows not a divisor of a piece", 3001, 7,
         [&](std::int64_t i) { return i % 5 == 0 ? nodata : static_cast<float>(i); }},
        {"rows wider than the x texts", static_cast<float>(kovelmar::X_TEXT_COLUMNS + 3), 2,
         [&](std::int64_t i) {
             const std::int64_t column = i % (kovelmar::X_TEXT_COLUMNS + 3);
             return column % 4099 == 0 || column >= kovelmar::X_TEXT_COLUMNS - 2
                        ? static_cast<float>(column)
                        : nodata;
         }},
        // Every x beyond the kept texts in use, row after row, with some
        // chunks of columns left out by nodata.
        {"wide and dense", 30001, 5,
         [&](std::int64_t i) {
             return (i % 30001) / 2048 % 5 == 3 ? nodata : static_cast<float>(i % 1000);
         }},
    };
    for (const auto& c : cases) {
        const grid_header header = make_header(c.ncols, c.nrows, 1000, 2000, 2.5f, nodata);
        const std::int32_t rows = header.row_count;
        std::vector<float> cells;
        for (std::int64_t i = 0; i < std::int64_t{header.column_count} * rows; ++i) {
            cells.push_back(c.cell(i));
        }
        const std::string expected =
            kovelmar_test::expected_lines(header, cells, kovelmar::select_line_format('-'));
        const converted run = convert(header, cells);
        EXPECT_EQ(run.result.status, conversion_status::complete) << c.name;
        EXPECT_EQ(run.result.cells_read, static_cast<std::int64_t>(cells.size())) << c.name;
        EXPECT_TRUE(run.lines == expected) << c.name << ": the lines differ";
        EXPECT_EQ(run.dots, std::string(static_cast<std::size_t>(rows), '.')) << c.name;
    }
}

// Lines longer than any real grid's (the largest floats with eight
// decimals, far from the origin) fill a piece's room for text before its
// cells are done; the rest of the piece follows in order.
TEST(ConvertCells, PiecesWhoseLinesOutgrowTheirRoom) {
    const float nodata = -INF;
    const grid_header header = make_header(2500, 10, -12345678.0f, -12345678.0f, 1.25f, nodata);
    std::vector<float> cells;
    for (std::int64_t i = 0; i < 2500 * 10; ++i) {
        cells.push_back(i % 11 == 0 ? nodata : -3.4e38f + static_cast<float>(i) * 1e31f);
    }
    const std::string expected =
        kovelmar_test::expected_lines(header, cells, kovelmar::select_line_format('8'));
    ASSERT_GT(expected.size(), cells.size() * 64);  // more than a piece has room for
    const converted run = convert(header, cells, '8');
    EXPECT_EQ(run.result.status, conversion_status::complete);
    EXPECT_TRUE(run.lines == expected) << "the lines differ";
    EXPECT_EQ(run.dots, std::string(10, '.'));
}

// Cell sizes and corners that are not short binary fractions, over wide
// and tall grids: every float product and sum rounds, so a build that
// fuses the product and the sum into one multiply-add (which rounds once)
// prints other digits for thousands of the cells.
TEST(ConvertCells, CellCentresRoundEveryStepOfWideGrids) {
    const struct {
        float ncols;
        float nrows;
        float cs;
        float corner;
    } cases[] = {
        {200000, 2, 0.0123456789f, 1234.56789f},
        {200000, 2, 0.000833333f, 5.123456f},
        {2, 200000, 0.0123456789f, 1234.56789f},
        {2, 200000, 0.000833333f, 5.123456f},
    };
    for (const auto& c : cases) {
        const grid_header header = make_header(c.ncols, c.nrows, c.corner, c.corner, c.cs, 0);
        const auto columns = static_cast<std::int32_t>(c.ncols);
        const auto rows = static_cast<std::int32_t>(c.nrows);
        const double half = static_cast<double>(c.cs) * 0.5;
        const std::vector<float> cells(static_cast<std::size_t>(columns) * rows, 1.0f);
        std::string expected;
        char line[128];
        for (std::int32_t row = 1; row <= rows; ++row) {
            const double y = unfused_centre(rows - row, c.cs, c.corner, half);
            for (std::int32_t column = 1; column <= columns; ++column) {
                std::snprintf(line, sizeof line, "%g\t%g\t1\n",
                              unfused_centre(column, c.cs, c.corner, -half), y);
                expected += line;
            }
        }
        const converted run = convert(header, cells);
        EXPECT_EQ(run.result.status, conversion_status::complete);
        EXPECT_TRUE(run.lines == expected)
            << columns << " x " << rows << ", cell size " << c.cs << ", corner " << c.corner
            << ": the cell centres differ";
    }
}

// Cell sizes no real grid has: the centres are what the arithmetic gives
// (infinity, NaN from infinity less infinity or zero times infinity, a
// single point, a mirror image) and are written as printf writes them,
// the sign of a NaN included (x86-64 gives "-nan", other processors
// "nan").
TEST(ConvertCells, AnyCellSizeGivesPrintfsText) {
    const float cell_sizes[] = {INF, -INF, 0.0f, -0.0f, -2.5f, 3e38f, 1e-45f, NaN};
    const std::vector<float> cells = {1.5f, -99, 3, 4e9f, 0, -7.25f};
    for (const float cs : cell_sizes) {
        const grid_header header = make_header(3, 2, 100, -200, cs, -99);
        for (const char digit : {'-', '9'}) {
            const converted run = convert(header, cells, digit);
            EXPECT_EQ(run.result.status, conversion_status::complete) << "cell size " << cs;
            EXPECT_EQ(run.lines, kovelmar_test::expected_lines(
                                     header, cells, kovelmar::select_line_format(digit)))
                << "cell size " << cs << ", digit " << digit;
        }
    }
}

TEST(ConvertCells, FractionalCountConvertsTheTruncatedNumberOfColumns) {
    const converted c = convert(make_header(2.7f, 1, 0, 0, 2, -1), {5, 6});
    EXPECT_EQ(c.result.status, conversion_status::complete);
    EXPECT_EQ(c.lines, "1\t1\t5\n3\t1\t6\n");
}

// A file that ends before the last cell its header promises keeps the
// lines of every cell read and the rows finished before its end, wherever
// it ends: before any cell, inside a row, in an incomplete last record, at
// the end of a piece of 8192 cells or inside one, at the end of a row,
// inside a run of nodata shorter or longer than 2^19 cells, or under a
// header that promises far more than any file holds.
TEST(ConvertCells, ShortInputKeepsTheLinesOfTheCellsRead) {
    constexpr std::int64_t ALL = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        float ncols, nrows;
        std::int64_t present;     // whole cells in the file
        std::int64_t data_until;  // cells from here on are nodata
        std::string tail;         // the bytes of an incomplete last record
        std::int64_t spacing = 0;  // if set, only every spacing-th cell has data
    } cases[] = {
        {"no cells at all", 3, 2, 0, ALL, ""},
        {"ends inside the second row", 3, 2, 4, ALL, ""},
        {"last record of three bytes", 3, 2, 2, ALL, std::string(3, '\0')},
        {"last record of one byte", 3, 2, 3, ALL, std::string(1, '\x7f')},
        {"at the end of a piece", 3000, 1000, 8192, ALL, ""},
        {"at the end of the second piece", 3000, 1000, 16384, ALL, ""},
        {"one cell before a piece's end", 3000, 1000, 8191, ALL, ""},
        {"one cell after a piece's end", 3000, 1000, 8193, ALL, ""},
        {"inside a piece", 3000, 1000, 5000, ALL, ""},
        {"at the end of a row", 3000, 1000, 9000, ALL, ""},
        {"inside a run of nodata shorter than 2^19", 3000, 1000, 30100, 100, ""},
        {"inside a run of nodata longer than 2^19", 3000, 1000, 600000, 50, ""},
        {"a header of 10^9 by 10^9 over ten cells", 1e9f, 1e9f, 10, ALL, ""},
        {"inside thinly scattered data", 3000, 1000, 60001, ALL, "", 4096},
        {"in a last record inside thinly scattered data", 3000, 1000, 70000, ALL,
         std::string(2, '\0'), 4096},
    };
    for (const auto& c : cases) {
        const grid_header header = make_header(c.ncols, c.nrows, 50, 60, 0.5f, 0);
        std::vector<float> cells;
        for (std::int64_t i = 0; i < c.present; ++i) {
            const bool nodata = c.spacing != 0 ? i % c.spacing != 0 : i % 7 == 0;
            cells.push_back(nodata || i >= c.data_until ? -1.0f
                                                        : static_cast<float>(i) * 0.125f);
        }
        const converted run = convert(header, cells, '-', c.tail, {}, FILE_AND_PIPE);
        EXPECT_EQ(run.result.status, conversion_status::input_ended) << c.name;
        EXPECT_EQ(run.result.cells_read, c.present) << c.name;
        EXPECT_TRUE(run.lines ==
                    kovelmar_test::expected_lines(header, cells, kovelmar::select_line_format('-')))
            << c.name << ": the lines differ";
        EXPECT_EQ(run.dots,
                  std::string(static_cast<std::size_t>(c.present / header.column_count), '.'))
            << c.name;
    }
}

// A file cut short after its cells were promised and its size measured
// (before the conversion starts, so that where the cut falls is known):
// the pieces read on the workers' threads come short where it now ends,
// and the run ends there as one over a file short from the start would,
// with the lines of the cells before the cut and those cells counted as
// read.
TEST(ConvertCells, FileCutShortAfterItWasMeasuredEndsWhereItsCellsEnd) {
    constexpr std::size_t WRITTEN = 40 * 8192;  // cells in the file when measured
    const struct {
        const char* name;
        std::size_t present;  // whole cells left by the cut
        std::size_t stray_bytes;
    } cases[] = {
        {"cut to nothing", 0, 0},
        {"cut inside the first piece", 5000, 0},
        {"cut at a piece's end", 8192, 0},
        {"cut one cell after a piece's end", 8193, 0},
        {"cut at the fifth piece's end", 5 * 8192, 0},
        {"cut inside a record", 3 * 8192 + 100, 2},
    };
    const grid_header header = make_header(3000, 1000, 50, 60, 0.5f, 0);
    const std::vector<float> cells = full_cells(WRITTEN);
    const std::string bytes = grid_bytes({0, 0, 0, 0, 0, 0}, cells).substr(48);
    scratch_dir dir;
    for (const auto& c : cases) {
        const std::vector<float> kept(cells.begin(),
                                      cells.begin() + static_cast<std::ptrdiff_t>(c.present));
        const std::string expected =
            kovelmar_test::expected_lines(header, kept, kovelmar::select_line_format('-'));
        for (const unsigned workers : WORKER_COUNTS) {
            const std::string context = std::string(c.name) + ", " + std::to_string(workers) +
                                        " workers";
            write_file(dir / "cells.bin", bytes);
            kovelmar::file input = kovelmar_test::open_for_reading(dir / "cells.bin");
            kovelmar::grid_reader in(input);
            in.expect_cells(static_cast<std::uint64_t>(kovelmar::expected_cell_count(header)));
            write_file(dir / "cells.bin", bytes.substr(0, c.present * 4 + c.stray_bytes));
            captured_output out;
            kovelmar_test::recorded_progress console;
            kovelmar::conversion_memory memory(kovelmar::ANY_GRID, workers);
            kovelmar::xyz_writer writer(out.get(), kovelmar::select_line_format('-'));
            const kovelmar::conversion_result result =
                kovelmar::convert_cells(in, writer, header, console, memory);
            EXPECT_EQ(result.status, conversion_status::input_ended) << context;
            EXPECT_EQ(result.cells_read, static_cast<std::int64_t>(c.present)) << context;
            EXPECT_EQ(result.cells_written, static_cast<std::int64_t>(c.present)) << context;
            EXPECT_TRUE(kovelmar_test::with_lf_line_ends(out.text()) == expected)
                << context << ": the lines differ";
            EXPECT_EQ(console.text, std::string(c.present / 3000, '.')) << context;
        }
    }
}

// The console's progress when the run is asked to stop once `stop_after`
// rows are done.
class stopping_progress final : public kovelmar::progress_observer {
public:
    explicit stopping_progress(std::int64_t stop_after) : stop_after_(stop_after) {}
    void rows_done(std::int64_t rows) override { rows_ += rows; }
    bool stop_requested() override { return rows_ >= stop_after_; }
    std::int64_t rows() const { return rows_; }

private:
    std::int64_t stop_after_;
    std::int64_t rows_ = 0;
};

// Grids whose cells with data stand thinly scattered, one in 100 to one in
// more than two pieces, so that nearly every piece holds a few lines or
// none (and is converted where it is read), and a grid whose data turns
// dense and back in between: the same lines and rows whatever the workers.
TEST(ConvertCells, ThinlyScatteredData) {
    const float nodata = -9999;
    const grid_header header = make_header(32768, 12, 0, 0, 1, nodata);
    const auto cells_count = static_cast<std::size_t>(kovelmar::expected_cell_count(header));
    std::vector<std::pair<std::string, std::vector<float>>> grids;
    for (const std::size_t spacing : {100, 1000, 4096, 16386}) {
        std::vector<float> cells(cells_count, nodata);
        for (std::size_t i = 0; i < cells.size(); i += spacing) {
            cells[i] = 5.5f;
        }
        grids.emplace_back("one cell in " + std::to_string(spacing), cells);
    }
    std::vector<float> mixed(cells_count, nodata);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const bool dense = i >= mixed.size() / 3 && i < mixed.size() / 2;
        if (dense || i % 4096 == 0) {
            mixed[i] = static_cast<float>(i % 977) * 0.25f;
        }
    }
    grids.emplace_back("scattered, dense, scattered", mixed);
    for (const auto& [context, cells] : grids) {
        const converted run = convert(header, cells, '-', "", {}, FILE_AND_PIPE);
        EXPECT_EQ(run.result.status, conversion_status::complete) << context;
        EXPECT_EQ(run.result.cells_read, kovelmar::expected_cell_count(header)) << context;
        EXPECT_TRUE(run.lines ==
                    kovelmar_test::expected_lines(header, cells, kovelmar::select_line_format('-')))
            << context << ": the lines differ";
        EXPECT_EQ(run.dots, std::string(12, '.')) << context;
    }
}

// Asked to stop, the conversion makes no write after the one it is
// making, whatever the number of workers: its lines are those of the
// complete run up to a whole line, and its rows those the request came
// after, less than a write's more (the texts of consecutive pieces done
// at once go out together, up to WRITE_GROUP_BYTES and one piece more).
// Asked before the first piece, it writes nothing.
TEST(ConvertCells, StopRequestEndsAtTheNextWrite) {
    constexpr int COLUMNS = 2000;
    constexpr int ROWS = 200;  // some 50 pieces of about four rows
    constexpr std::int64_t ROWS_A_PIECE = kovelmar::PIECE_CELLS / COLUMNS + 1;
    const grid_header header = make_header(COLUMNS, ROWS, 0, 0, 1, -1);
    const std::vector<float> cells = full_cells(COLUMNS * ROWS);
    const converted full = convert(header, cells);
    ASSERT_EQ(full.result.status, conversion_status::complete);
    const auto row_bytes = static_cast<std::int64_t>(full.lines.size() / ROWS);
    const std::int64_t rows_a_write =
        static_cast<std::int64_t>(kovelmar::WRITE_GROUP_BYTES) / row_bytes + 2 * ROWS_A_PIECE;
    ASSERT_LT(rows_a_write, ROWS / 3);
    scratch_dir dir;
    write_file(dir / "cells.bin", grid_bytes({0, 0, 0, 0, 0, 0}, cells).substr(48));

    for (const unsigned workers : WORKER_COUNTS) {
        for (const std::int64_t stop_after : {0, 1, 4, 5, 30, 100, 199}) {
            const std::string context =
                std::to_string(workers) + " workers, stop after " + std::to_string(stop_after);
            kovelmar::file file = open_for_reading(dir / "cells.bin");
            captured_output out;
            stopping_progress progress(stop_after);
            const kovelmar::conversion_result result =
                convert_into(file, out.get(), header, workers, progress);
            const std::string lines = kovelmar_test::with_lf_line_ends(out.text());

            EXPECT_EQ(result.status, conversion_status::interrupted) << context;
            EXPECT_TRUE(full.lines.compare(0, lines.size(), lines) == 0) << context;
            EXPECT_TRUE(lines.empty() || lines.back() == '\n') << context << ": a cut line";
            const auto line_count =
                static_cast<std::int64_t>(std::count(lines.begin(), lines.end(), '\n'));
            EXPECT_EQ(progress.rows(), line_count / COLUMNS) << context;
            EXPECT_GE(progress.rows(), stop_after) << context;
            EXPECT_LT(progress.rows(), stop_after + rows_a_write) << context;
        }
    }
}

#if defined(__GLIBC__)
// A sink that takes whole writes while they fit `capacity` bytes and fails
// the others (writes nothing, ENOSPC), and records the size of each write
// asked of it: the writes of this process to the descriptor of `limited`
// go to it (see write below) while a test has set it.
struct limited_sink {
    std::size_t capacity;
    std::string bytes;
    std::vector<std::size_t> writes;
    // Made ready by the first write asked of it, when set.
    std::promise<void>* first_write = nullptr;
};

struct limited_output {
    std::atomic<int> descriptor{-1};
    limited_sink* sink = nullptr;
} limited;

// Sets the sink for the writes to `descriptor` while it lives.
class sink_for_writes {
public:
    sink_for_writes(int descriptor, limited_sink& sink) {
        limited.sink = &sink;
        limited.descriptor = descriptor;
    }
    ~sink_for_writes() {
        limited.descriptor = -1;
        limited.sink = nullptr;
    }
    sink_for_writes(const sink_for_writes&) = delete;
    sink_for_writes& operator=(const sink_for_writes&) = delete;
};

ssize_t write_limited(limited_sink& sink, const char* data, std::size_t size) {
    sink.writes.push_back(size);
    if (sink.first_write != nullptr) {
        sink.first_write->set_value();
        sink.first_write = nullptr;
    }
    if (sink.bytes.size() + size > sink.capacity) {
        errno = ENOSPC;
        return -1;
    }
    sink.bytes.append(data, size);
    return static_cast<ssize_t>(size);
}

// The lines go to the stream in order, a piece's text at a time, the
// texts of consecutive pieces done at once together, or the short texts
// of consecutive pieces joined, whatever the number of workers; a failed
// write must end the run at once: nothing written after
// it, and the rows reported exactly those whose lines were handed to the
// stream up to and including the failed write (all of them when the last
// write fails). Checked with the write failing at each boundary between
// two writes, on a grid whose pieces each take writes of their own and on
// one whose pieces hold so few lines that they are joined.
TEST(ConvertCells, FailedWriteStopsWithTheRowsOfTheWritesUpToIt) {
    const struct {
        const char* name;
        int columns;
        int rows;
        bool every_cell;  // else one cell a row has data, the last
        bool joined;      // whether the pieces' texts are joined
    } grids[] = {
        // About 2.4 MB of lines: some fifteen pieces.
        {"every cell with data", 2000, 60, true, false},
        // 125 pieces of 128 short lines.
        {"one line a row", 64, 16000, false, true},
    };
    for (const auto& g : grids) {
        const grid_header header = make_header(static_cast<float>(g.columns),
                                               static_cast<float>(g.rows), 0, 0, 1, -1);
        const std::size_t cell_count = std::size_t{static_cast<unsigned>(g.columns)} *
                                       static_cast<unsigned>(g.rows);
        std::vector<float> cells = full_cells(cell_count);
        if (!g.every_cell) {
            for (std::size_t i = 0; i < cell_count; ++i) {
                if ((i + 1) % static_cast<unsigned>(g.columns) != 0) {
                    cells[i] = -1;
                }
            }
        }
        const std::size_t lines_a_row = g.every_cell ? static_cast<std::size_t>(g.columns) : 1;
        const converted full = convert(header, cells);
        ASSERT_EQ(full.result.status, conversion_status::complete) << g.name;
        ASSERT_EQ(full.dots, std::string(static_cast<std::size_t>(g.rows), '.')) << g.name;

        scratch_dir dir;
        write_file(dir / "cells.bin", grid_bytes({0, 0, 0, 0, 0, 0}, cells).substr(48));
        // Runs the conversion into a sink of `capacity` bytes.
        const auto run = [&](std::size_t capacity, unsigned workers, cells_from from,
                             limited_sink& sink, kovelmar_test::recorded_progress& console) {
            sink = limited_sink{capacity, {}, {}};
            kovelmar::file output = kovelmar_test::open_for_writing(dir / "sink");
            const sink_for_writes to_sink(output.descriptor(), sink);
            cell_source source(dir / "cells.bin", from);
            return convert_into(source.file(), output, header, workers, console);
        };

        // Where the writes of a whole run begin and end: without workers,
        // each piece's text goes out on its own unless it is joined (with
        // workers, the texts of pieces done at once go out together).
        limited_sink whole;
        kovelmar_test::recorded_progress all_rows;
        ASSERT_EQ(run(full.lines.size(), 0, cells_from::file, whole, all_rows).status,
                  conversion_status::complete)
            << g.name;
        ASSERT_TRUE(whole.bytes == full.lines) << g.name;
        std::vector<std::size_t> capacities;
        std::size_t boundary = 0;
        for (const std::size_t size : whole.writes) {
            capacities.push_back(boundary);  // this write fails
            boundary += size;
        }
        ASSERT_GT(whole.writes.size(), 10u) << g.name;
        const std::size_t pieces = (cell_count - 1) / kovelmar::PIECE_CELLS + 1;
        EXPECT_EQ(whole.writes.size() < pieces, g.joined) << g.name;

        for (const cells_from from : FILE_AND_PIPE) {
            for (const unsigned workers : WORKER_COUNTS) {
                for (const std::size_t capacity : capacities) {
                    const std::string context = std::string(g.name) + ", from " + describe(from) +
                                                ", " + std::to_string(workers) +
                                                " workers, capacity " + std::to_string(capacity);
                    limited_sink sink;
                    kovelmar_test::recorded_progress console;
                    const kovelmar::conversion_result result =
                        run(capacity, workers, from, sink, console);

                    EXPECT_EQ(result.status, conversion_status::output_failed) << context;
                    ASSERT_FALSE(sink.writes.empty()) << context;
                    // The writes before the failed one, whole, and nothing after it.
                    EXPECT_TRUE(sink.bytes == full.lines.substr(0, sink.bytes.size())) << context;
                    std::size_t asked = 0;
                    for (const std::size_t size : sink.writes) {
                        asked += size;
                    }
                    EXPECT_EQ(asked - sink.writes.back(), sink.bytes.size()) << context;
                    // The rows whose lines all lie in the writes up to the failed one.
                    const std::string through_failed = full.lines.substr(0, asked);
                    const std::size_t lines = static_cast<std::size_t>(
                        std::count(through_failed.begin(), through_failed.end(), '\n'));
                    EXPECT_EQ(console.text, std::string(lines / lines_a_row, '.')) << context;
                }
            }
        }
    }
}

// A write that fails, or a stop asked after a piece, while the reading
// thread waits for the next piece (the pipe's writer holds it back until
// the first write): the next piece, a run of nodata or a light one that
// the reading thread would convert itself, is neither written nor counted.
TEST(ConvertCells, PieceReadAfterTheRunStoppedIsDropped) {
    constexpr int COLUMNS = 8192;  // a piece a row
    constexpr int ROWS = 66;
    const grid_header header = make_header(COLUMNS, ROWS, 0, 0, 1, -1);
    // Row 0 with data, rows 1 to 64 nodata (a gap of 64 pieces), row 65
    // with a line.
    std::vector<float> cells = full_cells(std::size_t{COLUMNS} * ROWS);
    std::fill(cells.begin() + COLUMNS, cells.begin() + 65 * COLUMNS, -1.0f);
    std::fill(cells.begin() + 65 * COLUMNS, cells.end() - 1, -1.0f);
    const converted full = convert(header, cells);
    std::size_t first_row_end = 0;
    for (int line = 0; line < COLUMNS; ++line) {
        first_row_end = full.lines.find('\n', first_row_end) + 1;
    }
    const std::string first_row = full.lines.substr(0, first_row_end);
    scratch_dir dir;
    write_file(dir / "cells.bin", grid_bytes({0, 0, 0, 0, 0, 0}, cells).substr(48));

    const struct {
        const char* name;
        std::size_t capacity;
        conversion_status status;
        std::int64_t cells_written;
        std::size_t written;  // bytes in the file
    } cases[] = {
        {"a failed write", 0, conversion_status::output_failed, 0, 0},
        {"a stop", SIZE_MAX, conversion_status::interrupted, COLUMNS, SIZE_MAX},
    };
    for (const auto& c : cases) {
        for (const unsigned workers : WORKER_COUNTS) {
            const std::string context = std::string(c.name) + ", " + std::to_string(workers) +
                                        " workers";
            std::promise<void> first_write;
            limited_sink sink{c.capacity, {}, {}, &first_write};
            kovelmar::file output = kovelmar_test::open_for_writing(dir / "sink");
            const sink_for_writes to_sink(output.descriptor(), sink);
            cell_source source(dir / "cells.bin", cells_from::pipe, COLUMNS * sizeof(float),
                               first_write.get_future().share());
            stopping_progress progress(1);
            const kovelmar::conversion_result result =
                convert_into(source.file(), output, header, workers, progress);

            EXPECT_EQ(result.status, c.status) << context;
            EXPECT_EQ(result.cells_written, c.cells_written) << context;
            EXPECT_EQ(sink.writes.size(), 1u) << context << ": written after the stop";
            EXPECT_TRUE(sink.bytes == (c.written == 0 ? std::string() : first_row)) << context;
            // The row of the one write, even when it failed.
            EXPECT_EQ(progress.rows(), 1) << context;
        }
    }
}
#endif


// x and y with a fixed number of decimals, in texts of 16 bytes where every
// centre of the grid fits and of 64 where some may not: the lines are
// printf's at every precision, on grids of both kinds, wider than the x
// texts of either kind, and with centres that are not numbers.
TEST(ConvertCells, FixedCoordinatesInNarrowAndWideTexts) {
    const float largest = std::numeric_limits<float>::max();
    const std::int32_t wide_text_columns =
        static_cast<std::int32_t>(kovelmar::X_TEXT_BYTES / sizeof(kovelmar::wide_coordinate_text));
    const struct {
        const char* name;
        float ncols, nrows, xll, yll, cs;
        std::vector<int> decimals;
    } cases[] = {
        {"a UTM grid of 1 m cells", 40, 30, 500000, 5400000, 1, {0, 1, 2, 5, 6, 7, 8, 9}},
        {"a UTM grid of 0.1 m cells", 40, 30, 500000, 5400000, 0.1f, {0, 2, 9}},
        {"a grid in degrees", 50, 20, -180, -90, 0.000833333f, {0, 3, 9}},
        {"negative centres near the edge of 16 bytes", 30, 30, -99999.99f, -999999.9f, 0.37f,
         {2, 3, 4, 5, 6, 7, 9}},
        {"the largest centres", 3, 2, largest, -largest, -largest, {0, 9}},
        // At the edge of 16 bytes: "-5000000.00006" and its tab fit with
        // the length byte, "-32045752.00006" and its tab do not.
        {"negative, 15 bytes with the tab", 3, 1, -5e6f, 0, 0.000122070312f, {5}},
        {"negative, 16 bytes with the tab", 3, 1, -32045752, 0, 0.000122070312f, {5}},
        {"infinite cells", 3, 2, 100, -200, INF, {0, 4}},
        {"cells of no size", 3, 2, 100, -200, NaN, {0, 4}},
        {"wider than the wide x texts", static_cast<float>(wide_text_columns + 3), 2, 5400000,
         500000, 0.25f, {9}},
        {"wider than the x texts", static_cast<float>(kovelmar::X_TEXT_COLUMNS + 3), 2, 5400000,
         500000, 0.25f, {2}},
    };
    for (const auto& c : cases) {
        const grid_header header = make_header(c.ncols, c.nrows, c.xll, c.yll, c.cs, -9999);
        const std::int64_t count = kovelmar::expected_cell_count(header);
        std::vector<float> cells;
        for (std::int64_t i = 0; i < count; ++i) {
            // Wide grids keep a few columns with data, among them the last.
            const std::int64_t column = i % header.column_count;
            const bool data = header.column_count < 1000 || column % 1021 == 0 ||
                              column >= header.column_count - 4;
            cells.push_back(data ? static_cast<float>(i % 97) * 0.5f : -9999);
        }
        for (const int decimals : c.decimals) {
            const kovelmar::coordinate_format coordinates{decimals};
            const std::string expected = kovelmar_test::expected_lines(
                header, cells, kovelmar::select_line_format('2'), coordinates);
            const converted run = convert(header, cells, '2', "", coordinates);
            EXPECT_EQ(run.result.status, conversion_status::complete) << c.name;
            EXPECT_TRUE(run.lines == expected) << c.name << ", " << decimals << " decimals";
        }
    }
}

// Which grids take the wide texts: every centre's text must fit the text
// chosen, and the grids of real coordinates at a few decimals keep the
// 16-byte texts that cost no more than %g.
TEST(ConvertCells, WideTextsOnlyWhereACentreMayNotFit) {
    const float largest = std::numeric_limits<float>::max();
    const struct {
        const char* name;
        float ncols, nrows, xll, yll, cs;
        int decimals;
        bool narrow;  // what a serious user's grid must get; else the text must only fit
    } cases[] = {
        {"UTM, 1 m, 2 decimals", 10000, 10000, 500000, 5400000, 1, 2, true},
        {"UTM, 1 m, 5 decimals", 10000, 10000, 500000, 5400000, 1, 5, true},
        {"national grid in the millions, 3 decimals", 5000, 5000, 3500000, 5500000, 0.5f, 3, true},
        {"degrees, 9 decimals", 43200, 21600, -180, -90, 1.0f / 120, 9, false},
        {"UTM, 9 decimals", 100, 100, 500000, 5400000, 1, 9, false},
        {"negative, 13 characters", 10, 10, -99999.99f, -99999.99f, 0.01f, 6, false},
        {"negative, 15 bytes with the tab", 3, 1, -5e6f, 0, 0.000122070312f, 5, true},
        {"negative, 16 bytes with the tab", 3, 1, -32045752, 0, 0.000122070312f, 5, false},
        {"the largest centres", 3, 2, largest, -largest, -largest, 0, false},
        {"infinite cells", 3, 2, 100, -200, INF, 2, false},
        {"cells of no size", 3, 2, 100, -200, NaN, 2, false},
    };
    for (const auto& c : cases) {
        const grid_header header = make_header(c.ncols, c.nrows, c.xll, c.yll, c.cs, -9999);
        const bool wide = kovelmar::needs_wide_coordinate_texts(header, c.decimals);
        if (c.narrow) {
            EXPECT_FALSE(wide) << c.name;
        }
        if (wide) {
            continue;
        }
        // The texts of the corner cells and their neighbours, where the
        // magnitudes are largest, must fit 16 bytes with the length byte.
        const std::int32_t columns = header.column_count;
        const std::int32_t rows = header.row_count;
        for (const std::int32_t cell : {1, 2, columns - 1, columns, rows - 1, rows}) {
            if (cell < 1) {
                continue;
            }
            for (const double centre : {cell_centre_x(std::min(cell, columns), c.cs, c.xll),
                                        cell_centre_y(std::min(cell, rows), rows, c.cs, c.yll)}) {
                char text[kovelmar::NUMBER_ROOM];
                char* end = kovelmar::format_fixed_coordinate(text, centre, c.decimals);
                EXPECT_LT(end - text + 1, 16)
                    << c.name << ": " << std::string(text, static_cast<std::size_t>(end - text));
            }
        }
    }
}

}  // namespace

#if defined(__GLIBC__)
// The system's write, for this process's every caller, the code under
// test included: the writes to the limited sink's descriptor go to the
// sink, every other goes to the system.
extern "C" ssize_t write(int descriptor, const void* data, size_t size) {
    if (descriptor >= 0 && descriptor == limited.descriptor.load() && limited.sink != nullptr) {
        return write_limited(*limited.sink, static_cast<const char*>(data), size);
    }
    return syscall(SYS_write, descriptor, data, size);
}

// The same for the writes that gather spans: one write of the sink, of
// their bytes together.
extern "C" ssize_t writev(int descriptor, const struct iovec* vectors, int count) {
    if (descriptor >= 0 && descriptor == limited.descriptor.load() && limited.sink != nullptr) {
        std::string gathered;
        for (int k = 0; k < count; ++k) {
            gathered.append(static_cast<const char*>(vectors[k].iov_base), vectors[k].iov_len);
        }
        return write_limited(*limited.sink, gathered.data(), gathered.size());
    }
    return syscall(SYS_writev, descriptor, vectors, count);
}
#endif
