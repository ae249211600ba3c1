#include <csignal>
#include <cstdio>

#include "app/run_control.h"
#include "system/files.h"
#include "system/interruption.h"
#include "system/memory_pages.h"

#if defined(_WIN32)
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "system/windows_text.h"
#endif

namespace {

int run_on_console(int argc, const char* const argv[]) {
    // Before any file is opened, so none can become the console.
    kovelmar::ensure_standard_streams();
    // Before any thread starts.
    kovelmar::share_one_heap();
#if defined(SIGPIPE)
    // A write to a pipe whose reader has gone, or past the file size limit,
    // fails like any other write instead of ending the process: a failed
    // write of the output is reported (status 2), and the console going
    // away (the dots piped into `head`) does not cost the output file.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // The console text is fully buffered; run control flushes it wherever
    // the program may wait (before an answer is read or a file opened,
    // after the record-size line, and with the progress dots). Left as it
    // is, a console stream may be unbuffered (the Windows C runtime does not
    // buffer one that is a character device, NUL included), at a system
    // call per character.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    const int status = kovelmar::run(argc, argv, stdin, stdout);
    // Asked to stop, the run ends as the request would have ended it,
    // whatever became of it (a write into a pipe whose reader the same
    // Ctrl+C ended fails).
    if (kovelmar::interruption_requested()) {
        std::fflush(stdout);
        return kovelmar::end_as_interrupted(static_cast<int>(kovelmar::run_status::interrupted));
    }
    return status;
}

}  // namespace

#if defined(_WIN32)

// The arguments as the system holds them, in UTF-16, so that a name in any
// script can be given; run control takes them as UTF-8.
int wmain(int argc, wchar_t* argv[]) {
    std::vector<std::string> arguments;
    std::vector<const char*> pointers;
    try {
        for (int i = 0; i < argc; ++i) {
            arguments.push_back(kovelmar::utf8_from_utf16(argv[i], std::wcslen(argv[i])));
        }
        for (const std::string& argument : arguments) {
            pointers.push_back(argument.c_str());
        }
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        std::fputs("error: not enough memory for the arguments\n", stdout);
        return static_cast<int>(kovelmar::run_status::no_memory);
    }
    return run_on_console(argc, pointers.data());
}

#else

int main(int argc, char* argv[]) { return run_on_console(argc, argv); }

#endif
