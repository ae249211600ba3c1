// An open file as the system has it: a descriptor that is read and written
// with the system's own calls, exactly, with no buffer of the C library in
// between (the program keeps its own buffers). One type for every
// platform: a POSIX descriptor, or on Windows one of the C runtime's,
// opened in binary mode, so that nothing is translated on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kovelmar {

// What became of a write: how many bytes went out, and the system's errno
// when not all did (WROTE_NOTHING when the system kept taking none).
struct write_outcome {
    std::size_t written = 0;
    int error = 0;
};

// Bytes to write: `size` of them from `data`.
struct byte_span {
    const char* data;
    std::size_t size;
};

// The most spans that a write of spans hands the system in one call (every
// system gathers 16 or more); more go out in further calls.
inline constexpr std::size_t SPANS_A_CALL = 16;

// The error of a write that the system answered WRITE_TRIES times in a
// row by taking no byte: a file that takes nothing would otherwise be
// asked forever.
inline constexpr int WROTE_NOTHING = -1;
inline constexpr int WRITE_TRIES = 4;

// Owns a descriptor and closes it when it goes; moved, never copied. A
// default file holds none.
class file {
public:
    file() = default;
    // Takes `descriptor` (or none, when it is negative) to own.
    explicit file(int descriptor) : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    file(file&& other) noexcept : descriptor_(other.release()) {}
    file& operator=(file&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = other.release();
        }
        return *this;
    }
    ~file() { close(); }
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

    // Reads `size` bytes into `data`, or fewer when the file ends or a read
    // fails first (`failed` then says it failed), or when a signal that
    // interrupts a read has asked the run to stop (interruption_requested);
    // a read that another signal interrupts is made again. A short read is
    // asked again for the rest, but never for more than `size`, so nothing
    // after them is taken from a pipe.
    std::size_t read(char* data, std::size_t size, bool& failed);

    // Reads `size` bytes from `offset` bytes into a regular file, or fewer
    // when the file ends first or a read fails (`failed`), with the same
    // rules. Safe on several threads at once, each at its own offset. It
    // may move the position that read() goes on from (Windows has no
    // positional read that keeps it), so a file is read either in order or
    // by offsets, not both.
    std::size_t read_at(std::uint64_t offset, char* data, std::size_t size, bool& failed) const;

    // Writes the `count` spans one after the other, asking again for what
    // a write left over and after a signal: in one call where the system
    // gathers them (POSIX writev), which costs a file less than a call
    // each. The outcome counts the bytes of all of them.
    write_outcome write(const byte_span* spans, std::size_t count);

    // The size in bytes when it is a regular file; none for a pipe, a
    // device or a file whose size the system does not give.
    std::optional<std::uint64_t> regular_size() const;

    // The offset that read() and write() go on from, in bytes; none for a
    // pipe or a device, or when the system does not give it.
    std::optional<std::uint64_t> position() const;

    // Whether reads at offsets (read_at) on several threads at once go
    // side by side, each costing no more than a read in order: for a
    // regular file on POSIX systems. Windows makes the reads of one handle
    // one at a time, and under Wine a read at an offset costs more than
    // one in order.
    bool reads_at_offsets_side_by_side() const;

    // Shortens a regular file by its last `bytes` bytes (those before its
    // position); false when it is no regular file or the system refused.
    bool cut_back(std::uint64_t bytes);

    // Closes the descriptor; false, with errno set, when the system
    // reports an error (some report a failed write only here). Closing a
    // file that holds none does nothing and succeeds.
    bool close();

private:
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

    int descriptor_ = -1;
};

}  // namespace kovelmar
