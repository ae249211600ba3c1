#include <cstdio>

#include "app/file_identity.h"
#include "app/run_control.h"

int main(int argc, char* argv[]) {
    // Before any file is opened, so none can become the console.
    kovelmar::ensure_standard_streams();
    return kovelmar::run(argc, argv, stdin, stdout);
}
