/*
 * Turns the argument vector into a command_line value and prints the option help and the refusal
 * messages. One pass walks the leading options, storing the effect of each at once; the first bad
 * one ends the pass with a refused result, which print_refusal puts into words. The result holds
 * pointers into argv and to string literals, so argv must outlive it.
 */
#include "app/command_line.h"

#include <cstring>

#include "decimal/number_format.h"

namespace kovelmar {
namespace {

// The option `argument` is, with its value after "=" if it has one:
// whether it is `name`.
bool is_option(const char* argument, const char* name, const char*& inline_value) {
    // A matching prefix is not enough: "--no-headers" agrees with "--no-header" for its whole
    // length, but the next character is 's', so it is no match. On false, inline_value is left as
    // it was.
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) {
        return false;
    }
    if (argument[length] == '\0') {
        inline_value = nullptr;
        return true;
    }
    if (argument[length] == '=') {
        inline_value = argument + length + 1;
        return true;
    }
    return false;
}

// A number of decimals for x and y: one digit, 0 to MAX_XY_DECIMALS.
bool decimals_of(const char* text, int& decimals) {
    // The order of the tests matters: an empty text already fails on text[0], so text[1] is read
    // only after a digit. "12" fails on its second character.
    if (text[0] < '0' || text[0] > '0' + MAX_XY_DECIMALS || text[1] != '\0') {
        return false;
    }
    decimals = text[0] - '0';
    return true;
}

command_line refused(command_line line, option_problem problem, const char* option,
                     const char* value) {
    line.action = command_action::refused;
    line.problem = problem;
    line.option = option;
    line.value = value;
    return line;
}

}  // namespace

command_line parse_command_line(int argc, const char* const argv[]) {
    command_line line;
    int next = 1;
    while (next < argc) {
        const char* const argument = argv[next];
        if (std::strcmp(argument, "--") == 0) {
            ++next;
            break;
        }
        // Tested before the "--" check below, which would otherwise take "-h" for the first name.
        if (std::strcmp(argument, "-h") == 0) {
            line.action = command_action::help;
            ++next;
            continue;
        }
        if (std::strncmp(argument, "--", 2) != 0) {
            break;  // the first name
        }
        ++next;
        const char* value = nullptr;
        if (is_option(argument, "--xy-decimals", value)) {
            // The next argument is taken whatever it looks like, so "--xy-decimals --help" is a
            // bad value, not a call for help. The empty value of "--xy-decimals=" is not null and
            // is refused by decimals_of.
            if (value == nullptr) {
                if (next == argc) {
                    return refused(line, option_problem::missing_value, "--xy-decimals",
                                   nullptr);
                }
                value = argv[next++];
            }
            if (!decimals_of(value, line.options.coordinates.decimals)) {
                return refused(line, option_problem::bad_value, "--xy-decimals", value);
            }
        } else if (is_option(argument, "--no-header", value)) {
            if (value != nullptr) {
                return refused(line, option_problem::unwanted_value, "--no-header", value);
            }
            line.options.header_block = false;
        } else if (is_option(argument, "--help", value)) {
            if (value != nullptr) {
                return refused(line, option_problem::unwanted_value, "--help", value);
            }
            line.action = command_action::help;
        } else if (is_option(argument, "--version", value)) {
            if (value != nullptr) {
                return refused(line, option_problem::unwanted_value, "--version", value);
            }
            // Help wins over version in either order, since --help sets its action
            // unconditionally.
            if (line.action != command_action::help) {
                line.action = command_action::version;
            }
        } else {
            return refused(line, option_problem::unknown, argument, nullptr);
        }
    }
    // An argument vector without even the program's name has no arguments.
    line.argument_count = argc > next ? argc - next : 0;
    // For "prog --no-header a b 3", argc is 5 and next is 2: three arguments, starting at "a".
    // With none left, the pointer is argv itself and the count is 0.
    line.arguments = argv + (argc > next ? next : 0);
    return line;
}

void print_options(const console& con) {
    // Printed with fputs, so the percent signs appear as written.
    con.print(
        "\n"
        "options, before the names (-- ends them, so that a name may begin with --):\n"
        "  --xy-decimals N  x and y with N decimals, 0 to 9 (%.Nf), in place of six\n"
        "                   significant digits (%g); the header's xllcorner,\n"
        "                   yllcorner and cellsize then with nine (%.9g)\n"
        "  --no-header      no header lines: the data lines alone\n"
        "  --help, -h       this text\n"
        "  --version        the version\n"
        "\n"
        "dezimalstellen, the value column by its first character: 0 to 8 that many\n"
        "decimals (%6.0f to %10.8f), 9 nine significant digits (%10.9g), anything\n"
        "else or none %g\n");
}

void print_refusal(const console& con, const command_line& line) {
    if (line.problem == option_problem::none) {
        return;
    }
    if (line.problem == option_problem::unknown) {
        con.print("error: unknown option ");
        con.print_name(line.option);
        con.print("\n");
        return;
    }
    con.print("error: ");
    con.print(line.option);
    // Returns before the value is printed: line.value is null here, while the two problems left
    // carry one.
    if (line.problem == option_problem::missing_value) {
        con.print(" needs a number of decimals, 0 to 9\n");
        return;
    }
    con.print(line.problem == option_problem::bad_value
                  ? " takes a number of decimals from 0 to 9, not \""
                  : " takes no value, not \"");
    con.print_name(line.value);
    con.print("\"\n");
}

}  // namespace kovelmar
