// Runs a command once and prints what it cost, from the system's own
// account of the process and every process it waited for: wall time, user
// and kernel CPU in microseconds, context switches (voluntary: waits;
// involuntary: preemptions) and peak resident memory in KB.
//
//   kovelmar_run_stats [-o FILE] COMMAND [ARGUMENT...]
//
// One line on standard error: "wall_us user_us kernel_us voluntary
// involuntary peak_kb", then the command's exit status as its own.
// Standard input is the command's; standard output too, or with -o the
// file FILE, created (or truncated) by the child before the command
// starts, inside the timing, as a shell's redirection would be.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

long long micros(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

}  // namespace

int main(int argc, char* argv[]) {
    const char* output = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
        output = argv[2];
        first = 3;
    }
    if (argc <= first) {
        std::fputs("usage: kovelmar_run_stats [-o FILE] COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("kovelmar_run_stats: fork");
        return 2;
    }
    if (child == 0) {
        if (output != nullptr) {
            const int file = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0) {
                std::perror("kovelmar_run_stats: -o");
                _exit(127);
            }
            close(file);
        }
        execvp(argv[first], argv + first);
        std::perror("kovelmar_run_stats: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("kovelmar_run_stats: wait4");
        return 2;
    }
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
    std::fprintf(stderr, "%lld %lld %lld %ld %ld %ld\n", static_cast<long long>(wall),
                 micros(usage.ru_utime), micros(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw,
                 usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
