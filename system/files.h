// Files as the operating system has them: opening a file by its name (an
// open file is a `file`, system/file.h), which names refer to the same
// file, and which refer to the program's own console, asked before a file
// is opened (and so truncated). Names are bytes on Linux and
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

#include <string>

#include "system/file.h"

namespace kovelmar {

// Opens `name` for reading, in binary; a file that holds none when the
// system refused, `error` then holding its errno.
file open_input_file(const char* name, int& error);

// How opening the output went: opened, refused because the file opened is
// the input file or one of the console's streams, or failed (`error`
// holds the system's errno).
enum class output_opening { opened, input_file, console, failed };

struct opened_output {
    file out;  // open for writing when opened
    output_opening result = output_opening::failed;
    int error = 0;
};

// Opens `name` for binary writing without truncating it, then compares the
// file it opened (not the name, which a link may have made another file
// meanwhile) with the file open in `input` and with the console's standard
// input and output; only when it is none of them is a regular file that
// holds data truncated (an empty one is left as it is: ext4 writes a file
// truncated to nothing out when it is closed). FIFOs and devices are opened as they are; the null device is
// never refused. Binary: the lines carry the platform's line end
// themselves (system/line_end.h), so nothing is translated on the way.
opened_output open_output_file(const char* name, const file& input);

// True when `name` names a directory.
bool is_directory(const char* name);

// Opens the null device on any of the standard descriptors 0, 1 and 2 that
// is closed, so a file opened later can never take the console's place.
void ensure_standard_streams();

// True when both names exist and refer to one file, whatever its type (a
// regular file, a FIFO, a socket, a device) and whatever the spelling or
// link that leads to it. The null device is never "the same file": writing
// to it loses nothing.
bool same_file(const char* first, const char* second);

// True when `name` refers to the program's standard input or output (a
// terminal, a pipe, a file: whatever they are), or to a console device
// that is one of them (the controlling terminal; CON, CONOUT$ and CONIN$ on
// Windows). The null device is never a console.
bool names_console_stream(const char* name);

}  // namespace kovelmar
