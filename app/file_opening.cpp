#include "app/file_opening.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "system/files.h"

namespace kovelmar {
namespace {

// Why a name was not opened: the program's own reasons, said in a line of
// their own before the usual message, or the system's (`system`, with its
// errno).
enum class refusal { none, system, too_long, holds_nul, directory, input_file, console };

// A file opened, or why not; `no_memory` when the system had no memory to
// open it.
struct open_attempt {
    file opened;
    refusal refused = refusal::none;
    int error = 0;  // the system's errno, for refusal::system
    bool no_memory = false;
};

// A name the program does not take: longer than a name may be, or holding a
// NUL byte (typed at the prompt), where the C library would see it cut short.
refusal unusable_name(const std::pmr::string& name) {
    if (name_length(name) > MAX_NAME_LENGTH) {
        return refusal::too_long;
    }
    return name.find('\0') != std::pmr::string::npos ? refusal::holds_nul : refusal::none;
}

open_attempt try_open_input(const std::pmr::string& name) {
    if (const refusal why = unusable_name(name); why != refusal::none) {
        return {file(), why};
    }
    int error = 0;
    file opened = open_input_file(name.c_str(), error);
    // Some systems open a directory for reading, others refuse it with a
    // reason of their own (Windows: "Permission denied"); it holds no grid
    // either way.
    if (is_directory(name.c_str())) {
        return {file(), refusal::directory};
    }
    if (opened.is_open()) {
        return {std::move(opened)};
    }
    return {file(), refusal::system, error, error == ENOMEM};
}

// Opening the output truncates it, so a name that refers to the input file
// (another spelling, a link, the same FIFO or device) is refused before the
// grid is destroyed; and data written to the console's own streams would
// mix with the progress dots and messages. The names are compared first,
// so that no FIFO or console device is opened only to be refused; the
// file opened is compared again (open_output_file), since a link may have
// changed in between.
open_attempt try_open_output(const std::pmr::string& name, const std::pmr::string& input_name,
                             const file& input) {
    if (const refusal why = unusable_name(name); why != refusal::none) {
        return {file(), why};
    }
    if (same_file(name.c_str(), input_name.c_str())) {
        return {file(), refusal::input_file};
    }
    if (names_console_stream(name.c_str())) {
        return {file(), refusal::console};
    }
    if (is_directory(name.c_str())) {
        return {file(), refusal::directory};
    }
    opened_output opened = open_output_file(name.c_str(), input);
    switch (opened.result) {
    case output_opening::opened:
        return {std::move(opened.out)};
    case output_opening::input_file:
        return {file(), refusal::input_file};
    case output_opening::console:
        return {file(), refusal::console};
    case output_opening::failed:
        break;
    }
    return {file(), refusal::system, opened.error, opened.error == ENOMEM};
}

// The two "cannot open" messages and prompts are kept word for word as
// users and their scripts have known them for years, "connot" included:
// scripts match them.
struct open_request {
    const char* file;     // "input file " or "output file ", for the line that says why
    const char* failure;  // followed by the name and " \r\n"
    const char* prompt;
};

const open_request INPUT_REQUEST = {"input file ", "connot open or find input file ",
                                    "please enter input file name : "};
const open_request OUTPUT_REQUEST = {"output file ", "cannot open or find output file ",
                                     "please enter output file name: "};

// The program's own reason for refusing a name, or none when the system
// refused it.
const char* refusal_reason(refusal why) {
    static_assert(MAX_NAME_LENGTH == 254, "the reason names the longest name");
    switch (why) {
    case refusal::none:
    case refusal::system:
        return nullptr;
    case refusal::too_long:
        return "the name is longer than 254 characters";
    case refusal::holds_nul:
        return "the name holds a NUL byte";
    case refusal::directory:
        return "it is a directory";
    case refusal::input_file:
        return "it is the input file";
    case refusal::console:
        return "it is this program's console (its standard input or output)";
    }
    return nullptr;  // not reached: every refusal is above
}

// The line that says why a name was not opened, before the usual message:
// the program's reason, or the system's.
void report_reason(const console& con, const open_request& request, const std::pmr::string& name,
                   const open_attempt& attempt) {
    con.print(request.file);
    con.print_name(name);
    if (const char* const reason = refusal_reason(attempt.refused)) {
        con.print(" refused: ");
        con.print(reason);
    } else {
        con.print(" cannot be opened: ");
        con.print(attempt.error != 0 ? std::strerror(attempt.error)
                                     : "the system gives no reason");
    }
    con.print("\n");
}

// Opens `name` with `try_open`, asking for another name while that fails.
// Ends without a file when the user gives an empty answer, or when the
// system had no memory to open it (asking again would not help). The answers
// are read into `name` in place.
template <typename Opener>
open_result open_with_retry(console& con, const open_request& request, std::pmr::string& name,
                            file& target, Opener try_open) {
    for (;;) {
        open_attempt attempt = try_open(name);
        if (attempt.opened.is_open()) {
            target = std::move(attempt.opened);
            return open_result::opened;
        }
        if (attempt.no_memory) {
            return open_result::no_memory;
        }
        report_reason(con, request, name, attempt);
        con.print(request.failure);
        con.print_name(name);
        con.print(" \r\n");
        con.print(request.prompt);
        con.read_line(name);
        if (name.empty() || name[0] == '\0') {
            return open_result::cancelled;
        }
        con.print("\r\n");
    }
}

}  // namespace

open_result open_input(console& con, std::pmr::string& name, file& target) {
    return open_with_retry(con, INPUT_REQUEST, name, target, try_open_input);
}

open_result open_output(console& con, std::pmr::string& name, const std::pmr::string& input_name,
                        const file& input, file& target) {
    return open_with_retry(con, OUTPUT_REQUEST, name, target,
                           [&input_name, &input](const std::pmr::string& candidate) {
                               return try_open_output(candidate, input_name, input);
                           });
}

}  // namespace kovelmar
