#include "grid/xyz_writer.h"

#include <atomic>
#include <cassert>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "grid/number_format.h"

namespace kovelmar {
namespace {

// The data-line formats, indexed by the decimal-places character; every
// other character takes GENERAL_LINE_FORMAT. Row '9' is general format
// with nine significant digits, not fixed-point.
constexpr line_format LINE_TEMPLATES[] = {
    {6, 0, value_style::fixed},    // '0': %6.0f
    {6, 1, value_style::fixed},    // '1': %6.1f
    {6, 2, value_style::fixed},    // '2': %6.2f
    {6, 3, value_style::fixed},    // '3': %6.3f
    {6, 4, value_style::fixed},    // '4': %6.4f
    {7, 5, value_style::fixed},    // '5': %7.5f
    {8, 6, value_style::fixed},    // '6': %8.6f
    {9, 7, value_style::fixed},    // '7': %9.7f
    {10, 8, value_style::fixed},   // '8': %10.8f
    {10, 9, value_style::general}, // '9': %10.9g
};
constexpr line_format GENERAL_LINE_FORMAT = {0, -1, value_style::general};  // %g

// printf's precision when the format gives none.
constexpr int DEFAULT_PRECISION = 6;

}  // namespace

line_format select_line_format(char digit) {
    return (digit >= '0' && digit <= '9') ? LINE_TEMPLATES[digit - '0'] : GENERAL_LINE_FORMAT;
}

printf_format printf_format_of(const line_format& format) {
    printf_format result{};
    char* p = result.text;
    char* const end = result.text + sizeof result.text - 1;
    const auto put = [&p](const char* text) {
        const std::size_t length = std::strlen(text);
        std::memcpy(p, text, length);
        p += length;
    };
    put("%g\t%g\t%");
    if (format.width > 0) {
        p = std::to_chars(p, end, format.width).ptr;
    }
    if (format.precision >= 0) {
        *p++ = '.';
        p = std::to_chars(p, end, format.precision).ptr;
    }
    *p++ = static_cast<char>(format.style);
    put("\n");
    assert(p < end);
    return result;
}

// Where the length of a coordinate's text is kept: after the longest text,
// 13 characters of %g and a tab.
constexpr std::size_t COORDINATE_LENGTH_AT = 15;

void write_coordinate_text(coordinate_text* slot, double value) {
    static_assert(sizeof slot->text + COORDINATE_TEXT_SPARE * sizeof(coordinate_text) >=
                      MAX_NUMBER_LENGTH,
                  "the room a conversion needs");
    slot->value = value;
    // Bytes of the array from the text on: the conversion may run into the
    // spare slots.
    char* const text = reinterpret_cast<char*>(slot) + offsetof(coordinate_text, text);
    char* end = format_coordinate(text, value);
    *end++ = '\t';
    const std::size_t length = static_cast<std::size_t>(end - text);
    assert(length <= COORDINATE_LENGTH_AT);
    text[COORDINATE_LENGTH_AT] = static_cast<char>(length);
}

coordinate_text make_coordinate_text(double value) {
    coordinate_text slots[1 + COORDINATE_TEXT_SPARE] = {};
    write_coordinate_text(slots, value);
    return slots[0];
}

namespace {

constexpr std::size_t LINE_END_LENGTH = sizeof LINE_END - 1;
// A block of output: large enough that hand-overs to the writing thread are
// rare (each costs a few system calls), small enough that touching both
// blocks at the start costs a small grid little.
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 18;
// One line at most: two coordinates with their tabs (copied as 16 bytes
// each), the value and the line end.
constexpr std::size_t MAX_LINE_LENGTH =
    2 * sizeof(coordinate_text::text) + MAX_NUMBER_LENGTH + LINE_END_LENGTH;

[[maybe_unused]] char* put_coordinate(char* out, const coordinate_text& coordinate) {
    std::memcpy(out, coordinate.text, sizeof coordinate.text);
    return out + static_cast<unsigned char>(coordinate.text[COORDINATE_LENGTH_AT]);
}

}  // namespace

value_column::value_column(const line_format& format) : width_(format.width) {
    const int precision = format.precision < 0 ? DEFAULT_PRECISION : format.precision;
    convert_ = format.style == value_style::fixed ? fixed_float_converter(precision)
                                                   : general_float_converter(precision);
}

bool value_column::is_plain_general() const {
    return convert_ == general_float_converter(DEFAULT_PRECISION) && width_ == 0;
}

char* value_column::write(char* out, float value) const {
    char* const end = convert_(out, value);
    if (width_ == 0) {
        return end;
    }
    const std::ptrdiff_t padding = width_ - (end - out);
    if (padding <= 0) {
        return end;
    }
    std::memmove(out + padding, out, static_cast<std::size_t>(end - out));
    std::memset(out, ' ', static_cast<std::size_t>(padding));
    return end + padding;
}

namespace {

// Writes blocks to a stream on a thread of its own, so that the next block
// is converted while the last one goes to the disk (the system's copy of
// the bytes costs about as much as converting them). One block at a time:
// a block is taken only once the one before it is written. Without a
// thread to be had, blocks are written in the caller's thread.
class block_writer {
public:
    // The thread starts with the writer, whatever the size of the grid: a
    // second thread costs the process about 256 KB of resident memory, and
    // a run should take the same memory for every grid.
    block_writer() {
        try {
            thread_ = std::thread(&block_writer::run, this);
        } catch (const std::exception&) {
            // No thread to be had (std::system_error), or no memory for one
            // (std::bad_alloc).
            threadless_ = true;
        }
    }
    ~block_writer() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();  // after the block it holds, if any, is written
        }
    }
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;

    // The stream the blocks go to, set before the first block is handed
    // over (the hand-over passes it to the thread).
    void set_stream(std::FILE* out) { out_ = out; }

    // Waits for the block before, then hands `size` bytes at `data` to the
    // stream; they must stay as they are until the next call. Returns false,
    // writing nothing, once a write has failed: a failure is told by the
    // call after the one that handed the block over.
    bool write(const char* data, std::size_t size) {
        if (!wait()) {
            return false;
        }
        if (threadless_) {
            failed_ = !write_block(data, size);
            settled_.store(!failed_, std::memory_order_release);
            return true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            data_ = data;
            size_ = size;
            pending_ = true;
            settled_.store(false, std::memory_order_release);
        }
        changed_.notify_all();
        return true;
    }

    // Waits for the block being written. Returns false once a write has
    // failed.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        return !failed_;
    }

    // Whether every block handed over is written, none failed; does not wait.
    bool settled() const { return settled_.load(std::memory_order_acquire); }

    void set_idle_work(idle_work* work) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !idle_running_; });
        idle_ = work;
        idle_more_ = false;  // until the next block is written
    }

private:
    // The stream's error flag too: some streams (glibc's unbuffered ones)
    // report a failed write only there.
    bool write_block(const char* data, std::size_t size) {
        return std::fwrite(data, 1, size, out_) == size && !std::ferror(out_);
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stopping_ || idle_more_; });
            if (!pending_) {
                if (stopping_) {
                    return;
                }
                // Nothing to write: a step of the idle work.
                idle_work* const work = idle_;
                idle_running_ = true;
                lock.unlock();
                const bool more = work->step();
                lock.lock();
                idle_running_ = false;
                idle_more_ = more && !failed_ && idle_ == work;
                changed_.notify_all();
                continue;
            }
            const char* const data = data_;
            const std::size_t size = size_;
            lock.unlock();
            const bool written = write_block(data, size);
            lock.lock();
            failed_ = failed_ || !written;
            pending_ = false;
            settled_.store(!failed_, std::memory_order_release);
            idle_more_ = idle_ != nullptr && !failed_;
            changed_.notify_all();
        }
    }

    std::FILE* out_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool pending_ = false;  // a block is handed over and not written yet
    bool failed_ = false;
    bool stopping_ = false;
    bool threadless_ = false;
    idle_work* idle_ = nullptr;
    bool idle_more_ = false;     // idle_ may have a step to do
    bool idle_running_ = false;  // a step of idle_ is running, the mutex not held
    std::atomic<bool> settled_{true};
    std::thread thread_;
};

}  // namespace

struct xyz_writer_state {
    std::FILE* out = nullptr;
    printf_format format{};  // used by the reference build only
    value_column value{GENERAL_LINE_FORMAT};
    // Two blocks: lines go into one while the other is being written.
    std::unique_ptr<char[]> blocks{new char[2 * OUTPUT_BUFFER_SIZE]};
    char* buffer = blocks.get();  // the block the lines go into
    std::size_t used = 0;
    bool failed = false;
    block_writer writer;  // after the blocks: it is stopped before they go

    xyz_writer_state() {
        // One byte a page, so both blocks are in memory from the start,
        // whatever the size of the grid.
        for (std::size_t at = 0; at < 2 * OUTPUT_BUFFER_SIZE; at += 4096) {
            blocks[at] = 0;
        }
    }

    // Hands the filled block to the writer and goes on in the other one.
    // After a failed write nothing more is written.
    void write_buffer() {
        if (used != 0 && !failed) {
            if (writer.write(buffer, used)) {
                buffer = buffer == blocks.get() ? blocks.get() + OUTPUT_BUFFER_SIZE : blocks.get();
            } else {
                failed = true;
            }
        }
        used = 0;
    }
};

output_blocks::output_blocks() : state_(std::make_unique<xyz_writer_state>()) {}
output_blocks::~output_blocks() = default;
output_blocks::output_blocks(output_blocks&&) noexcept = default;

xyz_writer::xyz_writer(std::FILE* out, const line_format& format, output_blocks blocks)
    : state_(std::move(blocks.state_)) {
    assert(state_ != nullptr && "output_blocks are used once");
    xyz_writer_state& s = *state_;
    s.out = out;
    s.format = printf_format_of(format);
    s.value = value_column(format);
    s.writer.set_stream(out);
}

xyz_writer::~xyz_writer() { flush(); }

bool xyz_writer::write_header_block(const grid_header& header) {
    // The same exact conversions as the data lines, so the header reads the
    // same on every platform. Counts are the floats rounded ("%.0f"), not
    // the truncated counts the conversion uses.
    const float_converter rounded = fixed_float_converter(0);
    const float_converter general = general_float_converter(6);
    const struct {
        const char* key;  // padded to 13 characters
        float value;
        float_converter convert;
    } lines[] = {
        {"ncols        ", header.ncols, rounded},   {"nrows        ", header.nrows, rounded},
        {"xllcorner    ", header.xll, general},     {"yllcorner    ", header.yll, general},
        {"cellsize     ", header.cs, general},      {"nodata_value ", header.nodata, general},
    };
    line_cursor cursor = this->lines();
    for (const auto& line : lines) {
        std::memcpy(cursor.next, line.key, 13);
        char* end = line.convert(cursor.next + 13, line.value);
        std::memcpy(end, LINE_END, LINE_END_LENGTH);
        cursor.next = end + LINE_END_LENGTH;
        if (!sync(cursor)) {
            return false;
        }
    }
    return true;
}

xyz_writer::line_cursor xyz_writer::lines() {
    xyz_writer_state& s = *state_;
    if (s.used > OUTPUT_BUFFER_SIZE - MAX_LINE_LENGTH) {
        s.write_buffer();
    }
    return {s.buffer + s.used, s.buffer + OUTPUT_BUFFER_SIZE - MAX_LINE_LENGTH};
}

bool xyz_writer::sync(line_cursor& cursor) {
    state_->used = static_cast<std::size_t>(cursor.next - state_->buffer);
    cursor = lines();
    return !state_->failed;
}

void xyz_writer::set_idle_work(idle_work* work) { state_->writer.set_idle_work(work); }

bool xyz_writer::settled() const { return !state_->failed && state_->writer.settled(); }

bool xyz_writer::settle() {
    if (!state_->writer.wait()) {
        state_->failed = true;
    }
    return !state_->failed;
}

bool xyz_writer::write_data_line(double x, double y, float value) {
    line_cursor cursor = lines();
    cursor.next = put_data_line(cursor.next, make_coordinate_text(x), make_coordinate_text(y),
                                value);
    return sync(cursor);
}

#ifdef KOVELMAR_PRINTF_FORMATTER

bool xyz_writer::writes_general_values() const { return false; }

// The reference build: every line through the C library's printf.
char* xyz_writer::put_data_line(char* at, const coordinate_text& x, const coordinate_text& y,
                                float value) const {
    const int length = std::snprintf(at, MAX_LINE_LENGTH, state_->format.text, x.value, y.value,
                                     static_cast<double>(value));
    assert(length > 0 && static_cast<std::size_t>(length) < MAX_LINE_LENGTH &&
           at[length - 1] == '\n');
    std::memcpy(at + length - 1, LINE_END, LINE_END_LENGTH);
    return at + length - 1 + LINE_END_LENGTH;
}

char* xyz_writer::put_data_line(char* at, double x, const coordinate_text& y, float value) const {
    coordinate_text x_text{};
    x_text.value = x;
    return put_data_line(at, x_text, y, value);
}

char* xyz_writer::put_general_data_line(char* at, const coordinate_text& x,
                                        const coordinate_text& y, float value) const {
    return put_data_line(at, x, y, value);
}

char* xyz_writer::put_general_data_line(char* at, double x, const coordinate_text& y,
                                        float value) const {
    return put_data_line(at, x, y, value);
}

#else

char* xyz_writer::put_data_line(char* at, const coordinate_text& x, const coordinate_text& y,
                                float value) const {
    at = put_coordinate(at, x);
    at = put_coordinate(at, y);
    at = state_->value.write(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

char* xyz_writer::put_data_line(char* at, double x, const coordinate_text& y, float value) const {
    at = format_coordinate(at, x);
    *at++ = '\t';
    at = put_coordinate(at, y);
    at = state_->value.write(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

bool xyz_writer::writes_general_values() const { return state_->value.is_plain_general(); }

// The conversions are inlined into the line here (GCC and Clang: flatten).
#if defined(__GNUC__) || defined(__clang__)
#define KOVELMAR_INLINE_CALLS __attribute__((flatten))
#else
#define KOVELMAR_INLINE_CALLS
#endif

KOVELMAR_INLINE_CALLS
char* xyz_writer::put_general_data_line(char* at, const coordinate_text& x,
                                        const coordinate_text& y, float value) const {
    at = put_coordinate(at, x);
    at = put_coordinate(at, y);
    at = format_general_value(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

KOVELMAR_INLINE_CALLS
char* xyz_writer::put_general_data_line(char* at, double x, const coordinate_text& y,
                                        float value) const {
    at = format_coordinate(at, x);
    *at++ = '\t';
    at = put_coordinate(at, y);
    at = format_general_value(at, value);
    std::memcpy(at, LINE_END, LINE_END_LENGTH);
    return at + LINE_END_LENGTH;
}

#endif

bool xyz_writer::flush() {
    // The last lines are written here, after the block before them.
    xyz_writer_state& s = *state_;
    if (settle() && s.used != 0 && std::fwrite(s.buffer, 1, s.used, s.out) != s.used) {
        s.failed = true;
    }
    s.used = 0;
    return !s.failed && !std::ferror(s.out);
}

}  // namespace kovelmar
