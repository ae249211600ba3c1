#include <cstdio>

#include "app/file_identity.h"
#include "app/run_control.h"

int main(int argc, char* argv[]) {
    // Before any file is opened, so none can become the console.
    kovelmar::ensure_standard_streams();
    // The console text goes out in blocks; run control flushes it wherever
    // the program may wait (before an answer is read or a file opened,
    // after the record-size line, and with the progress dots). Left as it
    // is, a console stream may be unbuffered (the Windows C runtime does not
    // buffer one that is a character device, NUL included), at a system
    // call per character.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    return kovelmar::run(argc, argv, stdin, stdout);
}
