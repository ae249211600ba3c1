#include <cstdio>

#include "app/run_control.h"

int main(int argc, char* argv[]) {
    return kovelmar::run(argc, argv, stdin, stdout);
}
