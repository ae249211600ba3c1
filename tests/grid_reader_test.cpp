#include "grid/grid_reader.h"
#include "system/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "open_files.h"
#include "test_files.h"

namespace {

using kovelmar::count_from_float;
using kovelmar::grid_header;
using kovelmar::grid_reader;
using kovelmar::read_result;
using kovelmar_test::float_from_bits;
using kovelmar_test::grid_bytes;
using kovelmar_test::open_for_reading;
using kovelmar_test::scratch_dir;
using kovelmar_test::write_file;

// Reads the next cell through the reader's buffer. On anything but
// read_result::ok `value` is unchanged: a short file never yields a
// repeated or invented value.
read_result read_cell_value(grid_reader& in, float& value) {
    const float* records;
    std::size_t count;
    const read_result result = in.available(records, count);
    if (result == read_result::ok) {
        value = records[0];
        in.take(1);
    }
    return result;
}

constexpr std::int32_t NO_COUNT = std::numeric_limits<std::int32_t>::min();

TEST(CountFromFloat, TruncatesTowardZeroAndMapsTheUnrepresentableToInt32Min) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        std::int32_t expected;
    } cases[] = {
        {3.0f, 3},
        {10.7f, 10},
        {10.6f, 10},
        {0.999f, 0},
        {-0.5f, 0},
        {-3.5f, -3},
        {0.0f, 0},
        {2147483520.0f, 2147483520},  // largest float below 2^31
        {2147483648.0f, NO_COUNT},    // 2^31 is out of range
        {-2147483648.0f, NO_COUNT},   // in range, and already INT32_MIN
        {-2147483904.0f, NO_COUNT},
        {1e10f, NO_COUNT},
        {inf, NO_COUNT},
        {-inf, NO_COUNT},
        {std::numeric_limits<float>::quiet_NaN(), NO_COUNT},
        {float_from_bits(0xffc00001u), NO_COUNT},  // negative NaN with payload
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_from_float(c.value), c.expected) << "value " << c.value;
    }
}

// The cells `header` promises, as the reader is told of them.
std::uint64_t cells_of(const grid_header& header) {
    return static_cast<std::uint64_t>(kovelmar::expected_cell_count(header));
}

struct reader_fixture : ::testing::Test {
    scratch_dir dir;

    kovelmar::file open_bytes(const std::string& bytes) {
        write_file(dir / "grid.bin", bytes);
        return open_for_reading(dir / "grid.bin");
    }
};

// The header is read once, exactly its 48 bytes, and the reader then
// reads the cells from just after it.
TEST_F(reader_fixture, HeaderIsTwelveLittleEndianRecordsThenTheCells) {
    // Explicit bytes, so the test holds on any host byte order.
    std::string bytes("\x00\x00\x40\x40"   // ncols 3
                      "\x00\x00\x00\x40"   // nrows 2
                      "\x00\x00\xc8\x42"   // xll 100
                      "\x00\x00\x48\x43"   // yll 200
                      "\x00\x00\x20\x41"   // cs 10
                      "\x00\x00\xc6\xc2",  // nodata -99
                      24);
    for (int record = 7; record <= 12; ++record) {
        bytes += std::string("\x00\x00\x80", 3) + static_cast<char>(0x3f + (record - 7));
    }
    bytes += std::string("\x00\x00\xc0\x3f", 4);  // first cell 1.5
    kovelmar::file file = open_bytes(bytes);

    grid_header header;
    ASSERT_EQ(kovelmar::read_grid_header(file, header), read_result::ok);
    EXPECT_EQ(header.ncols, 3.0f);
    EXPECT_EQ(header.nrows, 2.0f);
    EXPECT_EQ(header.xll, 100.0f);
    EXPECT_EQ(header.yll, 200.0f);
    EXPECT_EQ(header.cs, 10.0f);
    EXPECT_EQ(header.nodata, -99.0f);
    EXPECT_EQ(header.reserved[0], 1.0f);
    EXPECT_EQ(header.reserved[5], float_from_bits(0x44800000u));
    EXPECT_EQ(header.column_count, 3);
    EXPECT_EQ(header.row_count, 2);

    // The stream stands at the first cell.
    grid_reader in(file, cells_of(header));
    in.expect_cells(cells_of(header));
    float cell = 0;
    ASSERT_EQ(read_cell_value(in, cell), read_result::ok);
    EXPECT_EQ(cell, 1.5f);
}

TEST_F(reader_fixture, HeaderCountsAreDerivedByTruncation) {
    const struct {
        float ncols, nrows;
        std::int32_t columns, rows;
    } cases[] = {
        {10.7f, 2.0f, 10, 2},
        {-3.5f, 4.0f, -3, 4},
        {std::numeric_limits<float>::quiet_NaN(), 1e20f, NO_COUNT, NO_COUNT},
    };
    for (const auto& c : cases) {
        kovelmar::file file = open_bytes(grid_bytes({c.ncols, c.nrows, 0, 0, 1, -1}, {}));
        grid_header header;
        ASSERT_EQ(kovelmar::read_grid_header(file, header), read_result::ok);
        EXPECT_EQ(header.column_count, c.columns) << "ncols " << c.ncols;
        EXPECT_EQ(header.row_count, c.rows) << "nrows " << c.nrows;
        EXPECT_TRUE(std::isnan(c.ncols) ? std::isnan(header.ncols) : header.ncols == c.ncols);
    }
}

TEST_F(reader_fixture, ShortHeaderEndsWithoutInventingRecords) {
    const std::string full = grid_bytes({3, 2, 100, 200, 10, -99}, {});
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{47}}) {
        kovelmar::file file = open_bytes(full.substr(0, length));
        grid_header header;
        EXPECT_EQ(kovelmar::read_grid_header(file, header), read_result::ended)
            << length << " bytes";
    }
}

TEST_F(reader_fixture, CellsComeInFileOrderAndAShortLastRecordIsNotAValue) {
    // Six cells, then two stray bytes of a seventh record.
    std::string bytes = grid_bytes({3, 2, 0, 0, 1, -1}, {1, 2, 3, 4, 5, 6}) + std::string(2, 'x');
    kovelmar::file file = open_bytes(bytes);
    grid_header header;
    ASSERT_EQ(kovelmar::read_grid_header(file, header), read_result::ok);
    grid_reader in(file, cells_of(header));
    in.expect_cells(cells_of(header));
    for (float expected : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
        float cell = 0;
        ASSERT_EQ(read_cell_value(in, cell), read_result::ok);
        EXPECT_EQ(cell, expected);
    }
    float cell = -7.0f;
    EXPECT_EQ(read_cell_value(in, cell), read_result::ended);
    EXPECT_EQ(cell, -7.0f) << "a failed read must leave the value alone";
    EXPECT_EQ(read_cell_value(in, cell), read_result::ended);
}

// Takes every record the reader hands out: through its buffer
// (available and take, in bites of `bite` records), or, whenever the
// buffer is drained, straight into the caller's memory (read_into, asking
// for `bite` records at a time), or set aside and then read by offset
// (reserve and read_reserved, `bite` records at a time), as the
// conversion reads its pieces. Returns the records taken and what ended
// the reading.
enum class taking { through_buffer, straight_into_memory, set_aside };
std::vector<float> take_records(grid_reader& in, taking way, std::size_t bite,
                                read_result& ended) {
    std::vector<float> taken;
    std::vector<float> memory(bite);
    for (;;) {
        const float* records;
        std::size_t count;
        std::uint64_t offset = 0;
        const bool setting_aside = way == taking::set_aside && in.drained();
        count = setting_aside ? in.reserve(bite, offset) : 0;
        if (count != 0) {
            std::size_t arrived = 0;
            ended = in.read_reserved(offset, memory.data(), count, arrived);
            EXPECT_EQ(ended, read_result::ok);
            EXPECT_EQ(arrived, count);
            records = memory.data();
        } else if (setting_aside) {
            // The file seems to end here: reading on finds where.
            ended = in.read_into(memory.data(), bite, count);
            records = memory.data();
        } else if (way == taking::straight_into_memory && in.drained()) {
            ended = in.read_into(memory.data(), bite, count);
            records = memory.data();
        } else {
            ended = in.available(records, count);
            count = std::min(count, bite);
            if (ended == read_result::ok) {
                in.take(count);
            }
        }
        if (ended != read_result::ok) {
            EXPECT_EQ(count, 0u) << "records after the end";
            return taken;
        }
        if (count == 0) {
            ADD_FAILURE() << "ok without a record";
            return taken;
        }
        taken.insert(taken.end(), records, records + count);
    }
}

// Grids larger than the reader's buffer: every record arrives once, in
// order, across the refills, and the end is found wherever it falls,
// whether the records are taken through the reader's buffer, read
// straight into the caller's memory or set aside and read by offset. The
// reader asks for the records promised and no more (a pipe's test below
// shows that what follows them is left in the stream).
TEST_F(reader_fixture, RecordsAcrossManyBufferFillsReadTheSame) {
    const struct {
        const char* name;
        std::size_t cells;     // in the file
        std::size_t promised;  // by the header
        std::size_t stray_bytes;
        taking way;
        std::size_t bite;
        std::uint64_t buffer_for = kovelmar::ANY_CELLS;  // cells the reader is made for
    } cases[] = {
        {"buffer boundary inside the cells", 200000, 200000, 0, taking::through_buffer, 1000},
        {"cells end exactly at a buffer's end", 65536 * 2, 65536 * 2, 0, taking::through_buffer,
         1000},
        {"an incomplete record after a full buffer", 65536, 65537, 3, taking::through_buffer, 1000},
        {"the file goes on after the promised cells", 70000, 65536 + 100, 5,
         taking::through_buffer, 1000},
        {"pieces read straight in", 200000, 200000, 0, taking::straight_into_memory, 8192},
        {"straight in, more asked than promised", 70000, 65536 + 100, 5,
         taking::straight_into_memory, 65536 * 2},
        {"straight in, an incomplete record at the end", 20000, 20001, 2,
         taking::straight_into_memory, 8192},
        {"straight in, a record at a time", 3000, 3000, 0, taking::straight_into_memory, 1},
        // Made for a smaller grid than it reads: a buffer of one record,
        // then of 100.
        {"a buffer for an empty grid", 20000, 20000, 0, taking::through_buffer, 1000, 0},
        {"a buffer for a smaller grid", 20000, 20000, 2, taking::through_buffer, 1000, 100},
        {"straight in, a buffer for a smaller grid", 20000, 20001, 2,
         taking::straight_into_memory, 8192, 100},
        {"pieces set aside", 200000, 200000, 0, taking::set_aside, 8192},
        {"set aside, more asked than promised", 70000, 65536 + 100, 5, taking::set_aside,
         65536 * 2},
        {"set aside, an incomplete record at the end", 20000, 20001, 3, taking::set_aside, 8192},
        {"set aside, a record at a time", 3000, 3000, 0, taking::set_aside, 1},
    };
    for (const auto& c : cases) {
        std::vector<float> cells(c.cells);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i] = static_cast<float>(i) * -1.5f;
        }
        const std::string bytes =
            grid_bytes({static_cast<float>(c.promised), 1, 0, 0, 1, -1}, cells) +
            std::string(c.stray_bytes, 'z');
        kovelmar::file file = open_bytes(bytes);
        grid_header header;
        ASSERT_EQ(kovelmar::read_grid_header(file, header), read_result::ok) << c.name;
        grid_reader in(file, c.buffer_for);
        in.expect_cells(cells_of(header));
        // Where files are read in order (Windows), nothing is set aside.
        if (c.way == taking::set_aside && !file.reads_at_offsets_side_by_side()) {
            continue;
        }
        read_result ended = read_result::ok;
        const std::vector<float> taken = take_records(in, c.way, c.bite, ended);
        cells.resize(std::min(c.cells, c.promised));
        EXPECT_EQ(taken.size(), cells.size()) << c.name;
        EXPECT_TRUE(taken == cells) << c.name << ": the records differ";
        EXPECT_EQ(ended, read_result::ended) << c.name;
        const float* records;
        std::size_t count;
        EXPECT_EQ(in.available(records, count), read_result::ended) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
    }
}

// Records set aside are read when asked for, from the file as it is then:
// a file cut short after they were set aside gives the records it still
// holds and says it ended. Setting aside goes by the file's size, measured
// again when the file seems to end before the cells promised: a short
// file sets aside what it holds, one that grew (still being written) all
// of it. Either way reading on finds the end.
TEST_F(reader_fixture, RecordsSetAsideComeFromTheFileAsItIsWhenRead) {
    constexpr std::size_t BITE = 1000;
    const struct {
        const char* name;
        std::size_t cells_at_start;  // when the cells are promised
        std::size_t cells_later;
        bool changed_first;  // before the bites are set aside, or after
        std::vector<std::size_t> set_aside;  // of each bite asked for
        std::vector<std::size_t> arrived;    // of each bite set aside, once read
    } cases[] = {
        {"cut inside the second bite", 5000, 1500, false, {1000, 1000, 1000}, {1000, 500, 0}},
        {"cut at a bite's end", 5000, 2000, false, {1000, 1000, 1000}, {1000, 1000, 0}},
        {"cut to nothing", 5000, 0, false, {1000, 1000}, {0, 0}},
        {"short from the start", 1500, 1500, true, {1000, 500, 0}, {1000, 500, 0}},
        {"grown after it was measured", 1500, 5000, true, {1000, 1000, 1000, 1000, 1000},
         {1000, 1000, 1000, 1000, 1000}},
    };
    for (const auto& c : cases) {
        std::vector<float> cells(std::max(c.cells_at_start, c.cells_later));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i] = static_cast<float>(i) + 0.25f;
        }
        const auto bytes_of = [&cells](std::size_t count) {
            return grid_bytes({5000, 1, 0, 0, 1, -1},
                              std::vector<float>(cells.begin(), cells.begin() + count));
        };
        const std::filesystem::path path = dir.path() / "changing.bin";
        write_file(path, bytes_of(c.cells_at_start));
        kovelmar::file file = open_for_reading(path);
        grid_header header;
        ASSERT_EQ(kovelmar::read_grid_header(file, header), read_result::ok) << c.name;
        grid_reader in(file, cells_of(header));
        in.expect_cells(cells_of(header));
        if (!file.reads_at_offsets_side_by_side()) {
            GTEST_SKIP() << "this system reads files in order";
        }
        ASSERT_TRUE(in.reads_by_offset()) << c.name;
        if (c.changed_first) {
            write_file(path, bytes_of(c.cells_later));
        }
        std::vector<std::uint64_t> offsets(c.set_aside.size());
        for (std::size_t k = 0; k < c.set_aside.size(); ++k) {
            EXPECT_EQ(in.reserve(BITE, offsets[k]), c.set_aside[k]) << c.name << ", bite " << k;
        }
        if (!c.changed_first) {
            write_file(path, bytes_of(c.cells_later));
        }
        for (std::size_t k = 0; k < c.set_aside.size(); ++k) {
            const std::string context = std::string(c.name) + ", bite " + std::to_string(k);
            if (c.set_aside[k] == 0) {
                continue;
            }
            std::vector<float> memory(BITE, -7.0f);
            std::size_t arrived = 0;
            const read_result result =
                in.read_reserved(offsets[k], memory.data(), c.set_aside[k], arrived);
            EXPECT_EQ(arrived, c.arrived[k]) << context;
            EXPECT_EQ(result, arrived < c.set_aside[k] ? read_result::ended : read_result::ok)
                << context;
            EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + arrived,
                                   cells.begin() + k * BITE))
                << context << ": the records differ";
        }
        std::vector<float> rest(BITE);
        std::size_t count = 1;
        EXPECT_EQ(in.read_into(rest.data(), BITE, count), read_result::ended) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
    }
}

TEST_F(reader_fixture, ReadErrorIsReportedAsSuch) {
    // Reading a directory fails with an error on Linux, where it opens.
    int error = 0;
    kovelmar::file file = kovelmar::open_input_file(dir.path().string().c_str(), error);
    if (!file.is_open()) {
        GTEST_SKIP() << "this system does not open directories for reading";
    }
    grid_header header;
    EXPECT_EQ(kovelmar::read_grid_header(file, header), read_result::failed);
    grid_reader in(file);
    in.expect_cells(1);
    float cell = 3;
    EXPECT_EQ(read_cell_value(in, cell), read_result::failed);
    EXPECT_EQ(cell, 3);
}

TEST(ExpectedCellCount, IsZeroUnlessBothCountsArePositiveAndNeverOverflows) {
    const struct {
        std::int32_t columns, rows;
        std::int64_t expected;
    } cases[] = {
        {3, 2, 6},
        {0, 3, 0},
        {3, 0, 0},
        {-3, -2, 0},
        {NO_COUNT, 5, 0},
        {2147483520, 2147483520, std::int64_t{2147483520} * 2147483520},
    };
    for (const auto& c : cases) {
        grid_header header;
        header.column_count = c.columns;
        header.row_count = c.rows;
        EXPECT_EQ(kovelmar::expected_cell_count(header), c.expected)
            << c.columns << " x " << c.rows;
    }
}

#if !defined(_WIN32)
// A grid that comes through a pipe: its writer hands the bytes over in
// pieces of the sizes given (in turn), pausing after each, so that many of
// the reader's reads return less than they ask for or wait for the next
// piece. Optionally a signal whose handler is installed without
// SA_RESTART keeps interrupting the reader's waits, as a console's Ctrl+C
// handler or a timer would.
struct pipe_run {
    std::vector<std::size_t> piece_sizes;
    std::chrono::microseconds pause;
    bool interrupted;
};

std::atomic<int> signals_caught{0};
extern "C" void count_signal(int) { signals_caught.fetch_add(1); }

// Installs the counting handler for SIGUSR1 without SA_RESTART, and puts
// the old one back when it goes.
class interrupting_signal {
public:
    interrupting_signal() {
        struct sigaction action {};
        action.sa_handler = count_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a waiting read fails with EINTR
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~interrupting_signal() { sigaction(SIGUSR1, &previous_, nullptr); }
    interrupting_signal(const interrupting_signal&) = delete;
    interrupting_signal& operator=(const interrupting_signal&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(GridReaderOnAPipe, RecordsComeWholeWhateverTheReadsReturn) {
    const pipe_run runs[] = {
        {{1, 3, 7, 4093, 65537}, std::chrono::microseconds(200), false},
        {{1, 3, 7, 4093, 65537}, std::chrono::microseconds(200), true},
        {{65537, 4093}, std::chrono::microseconds(2000), true},
    };
    constexpr std::size_t CELLS = 100000;
    std::vector<float> cells(CELLS);
    for (std::size_t i = 0; i < CELLS; ++i) {
        cells[i] = static_cast<float>(i) * 0.75f - 1000.0f;
    }
    // Whatever follows the grid is the next reader's.
    const std::string after = "the next grid";
    const std::string bytes =
        grid_bytes({static_cast<float>(CELLS), 1, 0, 0, 1, -1}, cells) + after;
    for (const pipe_run& run : runs) {
        const std::string name = std::string(run.interrupted ? "interrupted, " : "") +
                                 "pauses of " + std::to_string(run.pause.count()) + " us";
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The reading end, owned by the file the reader reads.
        kovelmar::file file(ends[0]);
        std::thread writer([&] {
            std::size_t at = 0;
            for (std::size_t k = 0; at < bytes.size(); ++k) {
                const std::size_t size =
                    std::min(run.piece_sizes[k % run.piece_sizes.size()], bytes.size() - at);
                for (std::size_t done = 0; done < size;) {
                    const ssize_t written = write(ends[1], bytes.data() + at + done, size - done);
                    if (written <= 0) {
                        close(ends[1]);
                        return;
                    }
                    done += static_cast<std::size_t>(written);
                }
                at += size;
                std::this_thread::sleep_for(run.pause);
            }
            close(ends[1]);
        });
        std::atomic<bool> reading{true};
        std::optional<interrupting_signal> handler;
        std::thread interrupter;
        signals_caught = 0;
        if (run.interrupted) {
            handler.emplace();
            const pthread_t reader_thread = pthread_self();
            interrupter = std::thread([&reading, reader_thread] {
                while (reading) {
                    pthread_kill(reader_thread, SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
            });
        }

        grid_reader in(file);
        grid_header header;
        const read_result header_read = kovelmar::read_grid_header(file, header);
        read_result ended = read_result::ok;
        std::vector<float> taken;
        if (header_read == read_result::ok) {
            in.expect_cells(cells_of(header));
            taken = take_records(in, taking::straight_into_memory, 8192, ended);
        }
        reading = false;
        if (interrupter.joinable()) {
            interrupter.join();
        }
        // What the reader left in the pipe, up to the writer's end (which
        // also lets a writer go on whose reader stopped early).
        std::string left;
        char rest[4096];
        for (ssize_t count; (count = read(ends[0], rest, sizeof rest)) != 0;) {
            if (count > 0) {
                left.append(rest, static_cast<std::size_t>(count));
            } else if (errno != EINTR) {
                break;
            }
        }
        writer.join();

        EXPECT_EQ(header_read, read_result::ok) << name;
        EXPECT_EQ(ended, read_result::ended) << name;
        EXPECT_EQ(taken.size(), cells.size()) << name;
        EXPECT_TRUE(taken == cells) << name << ": the records differ";
        EXPECT_EQ(left, after) << name << ": the bytes after the grid";
        if (run.interrupted) {
            EXPECT_GT(signals_caught.load(), 0) << name << ": no signal reached the reader";
        }
    }
}
#endif

}  // namespace
