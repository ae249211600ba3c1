// The command line of a run: the options, which come before the names,
// and the names and the decimal-places argument after them, which are
// taken as they always were.
#pragma once

#include "app/console.h"
#include "xyz/line_format.h"

namespace kovelmar {

// What the options ask of a conversion.
struct run_options {
    coordinate_format coordinates;  // --xy-decimals N
    bool header_block = true;       // --no-header clears it
};

// What the command line asks for.
enum class command_action {
    convert,  // a conversion, with the names (or the dialogue) as always
    help,     // --help or -h: the usage and the options
    version,  // --version: the version line
    refused,  // an unknown option or a bad value: nothing is opened
};

// Why a command line is refused.
enum class option_problem {
    none,
    unknown,        // an argument that begins with "--" is no option
    missing_value,  // --xy-decimals at the end
    bad_value,      // --xy-decimals with anything but 0 to 9
    unwanted_value, // --no-header=..., --help=..., --version=...
};

struct command_line {
    command_action action = command_action::convert;
    run_options options;
    // The arguments after the options, as the names and the decimal-places
    // argument always were: argument_count of them from arguments[0] on.
    int argument_count = 0;
    const char* const* arguments = nullptr;
    // For a refused command line: why, the option and the value refused.
    option_problem problem = option_problem::none;
    const char* option = nullptr;
    const char* value = nullptr;
};

// Reads the options from argv[1] on: arguments that begin with "--" (and
// "-h") up to the first that does not, or up to "--", which ends them and
// is dropped. "--name=value" and "--name value" are the same. Of the same
// option given twice, the last holds. An argument vector without options
// gives every argument after the program's name, as it always did.
command_line parse_command_line(int argc, const char* const argv[]);

// The options, for --help, after the usage lines.
void print_options(const console& con);

// The line that says why `line` is refused.
void print_refusal(const console& con, const command_line& line);

}  // namespace kovelmar
