// Opening the two files of a run by their names: which names are refused,
// and the dialogue that asks for another name while a file cannot be
// opened.
#pragma once

#include <memory_resource>
#include <string>

#include "app/console.h"
#include "app/run_files.h"

namespace kovelmar {

enum class open_result {
    opened,
    cancelled,  // an empty answer (or the end of input) when asked again
    no_memory,  // the system had no memory to open it: asking again would not help
};

// Opens the input file `name` for reading into `target`; while it cannot
// be opened (or names a directory, or is too long), says so on `con` and
// asks for another name, kept in `name`.
open_result open_input(console& con, std::pmr::string& name, file& target);

// The same for the output file, opened for writing (and so truncated); a
// name that refers to the input file (`input_name`, open in `input`), to
// the console's own streams or to a directory is refused before that,
// with a line that says why.
open_result open_output(console& con, std::pmr::string& name, const std::pmr::string& input_name,
                        const file& input, file& target);

}  // namespace kovelmar
