// Files as the operating system has them: opening a file by its name,
// reading one exactly, the size of an open regular file, which names refer
// to the same file, and which refer to the program's own console, asked
// before a file is opened (and so truncated). Names are bytes on Linux and
// UTF-8 on Windows, where the system takes them as UTF-16: a name in any
// script can be used (not one holding an unpaired UTF-16 surrogate, which
// UTF-8 cannot carry).
//
// system/ is the one platform layer: everything that differs between
// Windows and POSIX systems, or between compilers, is here (files, the
// console's names and answers, the line end, bringing memory in, the
// host's byte order, compiler attributes, the floating-point rules); the
// rest of the program asks these files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kovelmar {

// fopen, for a name as the program keeps it.
std::FILE* open_file(const std::string& name, const char* mode);

// Reads `size` bytes of `in` into `data`, or fewer when the file ends or a
// read fails first (`failed` then says it failed), or when a signal that
// interrupts a read has asked the run to stop (interruption_requested);
// a read that another signal interrupts is made again. It reads the
// stream's descriptor with the system's own reads, never asking for more
// than `size`, so nothing after them is taken from a pipe: nothing may
// read `in` through its stdio buffer.
std::size_t read_bytes(std::FILE* in, char* data, std::size_t size, bool& failed);

// The size in bytes of the file open in `stream` when it is a regular
// file; none for a pipe, a device or a file whose size the system does not
// give.
std::optional<std::uint64_t> regular_file_size(std::FILE* stream);

// How opening the output went: opened, refused because the file opened is
// the input file or one of the console's streams, or failed (`error`
// holds the system's errno).
enum class output_opening { opened, input_file, console, failed };

struct opened_output {
    std::FILE* file = nullptr;  // open for binary writing when opened
    output_opening result = output_opening::failed;
    int error = 0;
};

// Opens `name` for binary writing without truncating it, then compares the
// file it opened (not the name, which a link may have made another file
// meanwhile) with the file open in `input` and with the console's standard
// input and output; only when it is none of them is a regular file
// truncated. FIFOs and devices are opened as they are; the null device is
// never refused. Binary: the lines carry the platform's line end
// themselves (system/line_end.h), so nothing is translated on the way.
opened_output open_output_file(const std::string& name, std::FILE* input);

// What became of a write: how many bytes went out, and the system's errno
// when not all did (WROTE_NOTHING when the system kept taking none).
struct write_outcome {
    std::size_t written = 0;
    int error = 0;
};

// The error of a write that the system answered WRITE_TRIES times in a
// row by taking no byte: a file that takes nothing would otherwise be
// asked forever.
inline constexpr int WROTE_NOTHING = -1;
inline constexpr int WRITE_TRIES = 4;

// Writes `size` bytes to the unbuffered stream `out` with the system's own
// writes, asking again for what a write left over and after a signal.
write_outcome write_bytes(std::FILE* out, const char* data, std::size_t size);

// Shortens the regular file open in `out` by its last `bytes` bytes (those
// before the stream's position); false when it is no regular file or the
// system refused.
bool cut_back(std::FILE* out, std::uint64_t bytes);

// True when `name` names a directory.
bool is_directory(const std::string& name);

// Opens the null device on any of the standard descriptors 0, 1 and 2 that
// is closed, so a file opened later can never take the console's place.
void ensure_standard_streams();

// True when both names exist and refer to one file, whatever its type (a
// regular file, a FIFO, a socket, a device) and whatever the spelling or
// link that leads to it. The null device is never "the same file": writing
// to it loses nothing.
bool same_file(const std::string& first, const std::string& second);

// True when `name` refers to the program's standard input or output (a
// terminal, a pipe, a file: whatever they are), or to a console device
// that is one of them (the controlling terminal; CON, CONOUT$ and CONIN$ on
// Windows). The null device is never a console.
bool names_console_stream(const std::string& name);

}  // namespace kovelmar
