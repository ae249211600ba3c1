// The console's side of names: answers read from standard input and names
// printed in messages, as the system's console needs them. Names are byte
// strings on Linux, kept as they are; on Windows they are UTF-8 inside the
// program.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory_resource>
#include <string>
#include <string_view>

namespace kovelmar {

// The longest name the program takes: names have always been limited to
// 254 characters. Longer names are refused whole, never cut: a cut name
// could open or truncate another file.
inline constexpr std::size_t MAX_NAME_LENGTH = 254;

// The bytes an answer can take: one character more than a name may have
// (see console::read_line), as bytes on Linux and as UTF-8 on Windows (up
// to four bytes a character). A string of this capacity takes any answer
// without allocating.
#if defined(_WIN32)
inline constexpr std::size_t ANSWER_BYTES = 4 * (MAX_NAME_LENGTH + 1);
#else
inline constexpr std::size_t ANSWER_BYTES = MAX_NAME_LENGTH + 1;
#endif

// The length of a name as its limit counts it: bytes on Linux, characters
// on Windows.
std::size_t name_length(std::string_view name);

// Reads the answers of the dialogue from a stream.
class answer_reader {
public:
    explicit answer_reader(std::FILE* in) : in_(in) {}

    // Reads one answer into `answer`: everything up to the next line feed,
    // which is consumed and not stored. At the end of input the answer holds what
    // was read, and every later answer is empty, so a script that runs out
    // of lines (or Ctrl+Z, Ctrl+D at a console) gives empty answers. At
    // most `max_length` (as name_length counts) is kept and the rest of the
    // line is read and dropped, so memory stays fixed whatever arrives. On
    // Windows an answer typed at a console is read as the characters typed;
    // one from a pipe or a file is taken as UTF-8 when it is valid UTF-8,
    // and in the ANSI code page otherwise, a UTF-8 byte-order mark at its
    // start dropped (on Linux a name is the bytes given, a mark
    // included). On Linux nothing is allocated
    // while `answer` has the capacity for the answer kept.
    void read(std::pmr::string& answer, std::size_t max_length);

private:
    std::FILE* in_;
    bool ended_ = false;
#if defined(_WIN32)
    bool started_ = false;  // an answer has been read from a pipe or a file
#endif
};

// Writes `name` (up to a NUL byte, as printf's %s would) to `out`. At a
// Windows console it appears as its characters; a Windows stream that is
// not a console takes it in the ANSI code page, '?' in place of what the
// code page lacks (one for each UTF-16 unit). Never throws: it also
// reports that memory ran out.
void print_name(std::FILE* out, const char* name);

}  // namespace kovelmar
