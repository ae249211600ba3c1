// What the operating system says about names and the console streams:
// which names refer to the same file, and which refer to the program's own
// console, used by run control before it opens (and so truncates) a file;
// opening a file by its name; and the size of an open regular file. Names
// are bytes on Linux and UTF-8 on Windows, where the system takes them as
// UTF-16: a name in any script can be used (not one holding an unpaired
// UTF-16 surrogate, which UTF-8 cannot carry).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kovelmar {

// fopen, for a name as the program keeps it.
std::FILE* open_file(const std::string& name, const char* mode);

// The size in bytes of the file open in `stream` when it is a regular
// file; none for a pipe, a device or a file whose size the system does not
// give.
std::optional<std::uint64_t> regular_file_size(std::FILE* stream);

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
