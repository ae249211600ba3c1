// Run control: one run, step by step, from the arguments (or the dialogue
// that asks for the names) to the exit status.
//
// app/ talks to the person: the entry (main.cpp), the options of the
// command line (command_line), the console a run talks to (console.h),
// opening the two files with the dialogue of a refused name
// (file_opening), the report of how a run ends (run_report), the
// record-size line and the dots (console_progress), the two files of a
// run (run_files.h), and here the steps of a run.
#pragma once

#include <cstdio>

namespace kovelmar {

// The process's exit status, documented for scripts.
enum class run_status : int {
    complete = 0,   // the whole grid was converted
    cancelled = 1,  // empty answer (or end of input) at a re-prompt
    failed = 2,     // input ended early, or a read or write failed
    no_memory = 3,  // the memory for the conversion could not be had
    bad_usage = 4,  // an unknown option or a bad value: nothing was opened
    // Asked to stop, on Windows; on POSIX systems the signal that asked
    // ends the process once the run has returned (end_as_interrupted).
    interrupted = 130,
};

// Runs one conversion and returns its exit status. The dialogue reads
// answers from `console_in`; every message, prompt and progress dot goes to
// `console_out`. The names in `argv` are bytes on Linux and UTF-8 on
// Windows.
int run(int argc, const char* const argv[], std::FILE* console_in, std::FILE* console_out);

}  // namespace kovelmar
