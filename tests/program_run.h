// Running the program under test as a person or a script would: in a
// directory of the test's, with its standard streams set up as asked, and
// its console transcript, exit status and peak memory recorded.
// KOVELMAR_BINARY names the program and KOVELMAR_LAUNCHER, when set, a
// command to run it with (such as "wine"). KOVELMAR_WINDOWS_BUILD=1 says the
// program is a Windows build: its text streams end every line with CR LF,
// and names are Windows names.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kovelmar_test {

// Whether the program runs natively, without a launcher.
bool native_run();

// The skip message of a test that only a native run can make: `why` says
// what it needs of the host.
std::string needs_native_run(const char* why);

// Skips the rest of the test unless the program runs natively; `why` says
// what the test needs of the host. A macro, because only the test's own
// body can end it.
#define SKIP_UNLESS_NATIVE(why)                                         \
    do {                                                                \
        if (!::kovelmar_test::native_run()) {                           \
            GTEST_SKIP() << ::kovelmar_test::needs_native_run(why);     \
        }                                                               \
    } while (false)

// Whether the program under test is a Windows build.
bool windows_build();

// A Windows build writes its text streams in text mode: every line feed
// goes out as CR LF (and the "\r\n" of a message as "\r\r\n"). Checks
// that and gives the text as a Linux build writes it, so one set of
// expectations serves both.
std::string as_written_on_linux(const std::string& text, const char* what);

// The letters, digits and '$' of a terminal transcript, without its escape
// sequences (ESC [ ... final byte): what a person reads, less the layout.
// The bytes of letters beyond ASCII (UTF-8) are kept too.
std::string letters_of(const std::string& text);

struct run_result {
    int status = -1;  // the exit status, or 1000 + the signal that ended the program
    std::string console;
    long peak_kb = 0;  // peak resident memory
};

// How the program's standard streams and limits are set up for one run,
// each said by name: run_options().with_stdin_from(path).with_time_limit(30).
struct run_options {
    std::string stdin_path;       // read from this file instead of the given input
    bool stdin_closed = false;    // start with descriptor 0 closed
    bool stdout_closed = false;   // start with descriptor 1 closed
    bool stdout_pipe = false;     // standard output is a pipe, not a file
    bool console_gone = false;    // standard output a pipe whose reader has gone
    unsigned time_limit = 120;    // seconds, then the program is ended (SIGALRM)
    rlim_t address_space_kb = 0;  // a limit on the program's address space; 0: none
    rlim_t file_size_kb = 0;      // a limit on the size of the files it writes; 0: none
    // Where to put what the run wrote to standard error, instead of
    // checking that it wrote nothing there.
    std::string* standard_error = nullptr;

    run_options& with_stdin_from(std::string path) { stdin_path = std::move(path); return *this; }
    run_options& with_stdin_closed() { stdin_closed = true; return *this; }
    run_options& with_stdout_closed() { stdout_closed = true; return *this; }
    run_options& with_stdout_to_pipe() { stdout_pipe = true; return *this; }
    run_options& with_console_gone() { console_gone = true; return *this; }
    run_options& with_time_limit(unsigned seconds) { time_limit = seconds; return *this; }
    run_options& with_address_space_kb(rlim_t kb) { address_space_kb = kb; return *this; }
    run_options& with_file_size_kb(rlim_t kb) { file_size_kb = kb; return *this; }
    run_options& with_standard_error_into(std::string* out) { standard_error = out; return *this; }
};

// Runs the program in `dir` with `args`, standard input read from `input`,
// standard output captured; a program that does not end within the time
// limit is ended.
run_result run_program(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::string& input, const run_options& options);

// Runs the program in `dir` on a pseudo-terminal, as at a console (Wine
// then gives a Windows program a console of its own), typing `answers` at
// its prompts, one each, then empty ones: its transcript as the terminal
// received it, escape sequences and all.
run_result run_in_terminal(const std::filesystem::path& dir,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& answers);

}  // namespace kovelmar_test
