// How a run ends when it does not end well: interrupted by a signal, its
// output file full or its writes taking nothing, its input's header
// unreadable, its input rewritten after its header was read, and its
// output name swapped for a link to the input while it opens it. Each leaves the output ending with a whole line (or as it
// was) and says why. These runs start the program themselves: they hand it
// pipes, signals and the faults of tests/file_faults.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kovelmar_test::grid_bytes;
using kovelmar_test::read_file;
using kovelmar_test::run_options;
using kovelmar_test::run_result;
using kovelmar_test::scratch_dir;
using kovelmar_test::write_file;

const std::string BANNER =
    "converting binary grid into an ASCII x-y-z format (columns for x and y coordinates "
    "and foir values)\n";
const std::string RECORD_SIZE_LINE = "Groesse eines Records: 4\n";
constexpr unsigned TIME_LIMIT = 60;  // seconds, then the program is ended (SIGALRM)

// A grid of `columns` x `rows` cells, every one with data, its values
// varied so that no two neighbouring lines are alike.
std::string full_grid(int columns, int rows) {
    std::vector<float> cells(static_cast<std::size_t>(columns) * rows);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<float>(i % 977) * 0.25f;
    }
    return grid_bytes({static_cast<float>(columns), static_cast<float>(rows), 0, 0, 1, -1},
                      cells);
}

std::string read_all(int descriptor) {
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// Reads exactly `size` bytes, or fewer when the pipe ends first.
std::string read_exactly(int descriptor, std::size_t size) {
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(descriptor, &text[done], size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

struct pipe_ends {
    int read = -1;
    int write = -1;
};

pipe_ends make_pipe() {
    // Closed in the program (which gets its ends by dup2), so that a test
    // that closes its end closes the pipe.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    return {ends[0], ends[1]};
}

// The program started in a directory with standard input from /dev/null
// and standard output into a pipe, with variables added to its
// environment and descriptors of the test's handed to it under a number of
// its own (`handed`: the test's descriptor, then the program's).
class started_program {
public:
    // `cpus`: the run may use this many of the test's own CPUs (0: all of
    // them), and so starts one worker fewer.
    started_program(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    const std::vector<std::pair<int, int>>& handed = {}, int cpus = 0) {
        const char* binary = std::getenv("KOVELMAR_BINARY");
        std::vector<std::string> command{fs::absolute(binary != nullptr ? binary : "").string()};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        cpu_set_t given;
        CPU_ZERO(&given);
        if (cpus > 0) {
            cpu_set_t own;
            CPU_ZERO(&own);
            sched_getaffinity(0, sizeof own, &own);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
                if (CPU_ISSET(cpu, &own)) {
                    CPU_SET(cpu, &given);
                    ++taken;
                }
            }
        }
        const pipe_ends console = make_pipe();
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe between fork and exec.
            if (chdir(dir.c_str()) != 0) {
                _exit(126);
            }
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(console.write, 1);
            // Out of the way first, so that no descriptor handed over is
            // overwritten by another before it is.
            int spare[8];
            for (std::size_t i = 0; i < handed.size() && i < 8; ++i) {
                spare[i] = fcntl(handed[i].first, F_DUPFD, 100);
            }
            for (std::size_t i = 0; i < handed.size() && i < 8; ++i) {
                dup2(spare[i], handed[i].second);
            }
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            // As a shell starts a command in the foreground: a test run in
            // the background may have been started with SIGINT ignored,
            // which the program would keep ignoring.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
                signal(signal_number, SIG_DFL);
            }
            if (cpus > 0 && sched_setaffinity(0, sizeof given, &given) != 0) {
                _exit(125);
            }
            alarm(TIME_LIMIT);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(console.write);
        console_ = console.read;
    }
    started_program(const started_program&) = delete;
    started_program& operator=(const started_program&) = delete;
    ~started_program() {
        if (pid_ > 0) {
            finish();
        }
    }

    pid_t pid() const { return pid_; }
    // The console, to read while the program runs.
    int console() const { return console_; }

    // Waits for the end: the console transcript and the exit status (1000 +
    // the signal that ended it, as run_result has it).
    run_result finish() {
        run_result result;
        result.console = read_all(console_);
        close(console_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        result.status = WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
        return result;
    }

private:
    pid_t pid_ = -1;
    int console_ = -1;
};

class run_end : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kovelmar_test::native_run()) {
            GTEST_SKIP() << kovelmar_test::needs_native_run("POSIX signals, pipes and faults");
        }
    }

    scratch_dir work;
    fs::path at(const std::string& name) const { return work / name; }
    void put(const std::string& name, const std::string& bytes) const {
        write_file(at(name), bytes);
    }
    std::string get(const std::string& name) const { return read_file(at(name)); }
    run_result run(const std::vector<std::string>& args, const run_options& options = {}) const {
        return kovelmar_test::run_program(work.path(), args, "", options);
    }

    // The faults library for LD_PRELOAD, or none when it is not there.
    std::string faults_library() const {
        return fs::exists(KOVELMAR_FAULTS_LIBRARY) ? KOVELMAR_FAULTS_LIBRARY : "";
    }
};

#define SKIP_WITHOUT_FAULTS(library)                                         \
    do {                                                                     \
        if ((library).empty()) {                                             \
            GTEST_SKIP() << "the faults library is not built";               \
        }                                                                    \
    } while (false)

// The variables that preload the faults library, with a fault's own.
std::vector<std::pair<std::string, std::string>> with_faults(const std::string& library,
                                                             const std::string& fault,
                                                             const std::string& value) {
    // A sanitized program would refuse a library preloaded before its
    // runtime.
    return {{"LD_PRELOAD", library},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {fault, value}};
}

// Checks that `written` is the complete run's output `whole` up to the end
// of one of its lines, and gives the data lines it holds.
std::size_t expect_whole_lines(const std::string& written, const std::string& whole,
                               const std::string& context) {
    EXPECT_LT(written.size(), whole.size()) << context << ": the run was not cut short";
    EXPECT_TRUE(whole.compare(0, written.size(), written) == 0)
        << context << ": not the lines of the complete run";
    EXPECT_TRUE(!written.empty() && written.back() == '\n') << context << ": a cut last line";
    const auto lines = static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
    return lines < 6 ? 0 : lines - 6;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A signal at a random moment of the conversion: the run stops after the
// piece of lines it is writing, says how many rows it wrote, and ends by
// that signal; its output ends with a whole line, every line of it one of
// the complete run's. The output is a pipe the test reads, so that the
// moment is a random number of bytes into the output and the run cannot
// have ended before it: the small grid is converted without workers, the
// large one with a worker a core but one.
TEST_F(run_end, SignalEndsTheRunAtAWholeLine) {
    // The run's workers: none for a grid of fewer than 32 pieces; one on
    // two CPUs; one a CPU but one on all of the test's (several, on any
    // machine of more than two).
    const struct {
        const char* name;
        int columns;
        int rows;
        int cpus;
    } grids[] = {{"500 x 500, no workers", 500, 500, 0},
                 {"1000 x 1000 on two CPUs, one worker", 1000, 1000, 2},
                 {"1000 x 1000, a worker a CPU but one", 1000, 1000, 0}};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::mt19937 random(seed);
    SCOPED_TRACE("random seed " + std::to_string(seed));
    for (const auto& grid : grids) {
        put("in.bin", full_grid(grid.columns, grid.rows));
        ASSERT_EQ(run({"in.bin", "whole.xyz"}).status, 0);
        const std::string whole = get("whole.xyz");
        // Past this many bytes the rest may already be in the pipe.
        const std::size_t latest = whole.size() - 1024 * 1024;
        for (int attempt = 0; attempt < 6; ++attempt) {
            // From the first byte on: the run notes signals before it writes.
            const std::size_t moment =
                std::uniform_int_distribution<std::size_t>(1, latest)(random);
            const int signal_number = signals[attempt % 3];
            const std::string context = std::string(grid.name) + ", " +
                                        strsignal(signal_number) + " after " +
                                        std::to_string(moment) + " bytes";
            const pipe_ends out = make_pipe();
            started_program program(work.path(), {"in.bin", "/dev/fd/5"}, {}, {{out.write, 5}},
                                    grid.cpus);
            close(out.write);
            std::string written = read_exactly(out.read, moment);
            kill(program.pid(), signal_number);
            written += read_all(out.read);
            close(out.read);
            const run_result r = program.finish();

            EXPECT_EQ(r.status, 1000 + signal_number) << context;
            const std::size_t lines = expect_whole_lines(written, whole, context);
            // Every cell holds data: the lines are the cells written.
            const std::size_t rows = lines / grid.columns;
            const std::string message =
                "\ninterrupted: " + std::to_string(rows) + " of " + std::to_string(grid.rows) +
                " rows written to output file /dev/fd/5" +
                (lines % grid.columns != 0 ? ", and part of row " + std::to_string(rows + 1)
                                           : std::string()) +
                " (it ends with a whole line)\n";
            EXPECT_TRUE(ends_with(r.console, message)) << context << ": " << r.console;
        }
    }
}

// Whether the program's main thread is blocked in a read of anything but
// its standard input, as /proc/PID/syscall shows it (the call's number,
// then its arguments, or "running"); none when the system does not show
// it.
std::optional<bool> blocked_reading(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string first;
    if (!(file >> number)) {
        return std::nullopt;
    }
    if (number == "running" || !(file >> first)) {
        return false;
    }
    return std::strtol(number.c_str(), nullptr, 10) == SYS_read &&
           std::strtol(first.c_str(), nullptr, 16) != STDIN_FILENO;
}

// A run that waits for its input (a pipe that has given part of the grid
// and then nothing) stops at once when asked to, with the cells it was
// given written out to a whole line, and ends by the signal. The signal
// is sent once the program is seen blocked in its read: sent earlier, it
// would stop the run before those cells were read.
TEST_F(run_end, SignalEndsARunWaitingForItsInput) {
    const std::string grid = full_grid(100, 1000);
    const std::size_t cells_given = 250;  // two rows and half of the third
    const pipe_ends in = make_pipe();
    started_program program(work.path(), {"/dev/fd/6", "out.xyz"}, {}, {{in.read, 6}});
    close(in.read);
    const std::string given = grid.substr(0, 48 + 4 * cells_given);
    ASSERT_EQ(write(in.write, given.data(), given.size()), static_cast<ssize_t>(given.size()));
    // The record-size line is out once the header is read: then the run
    // waits for the cells that do not come.
    const std::string before = BANNER + RECORD_SIZE_LINE;
    ASSERT_EQ(read_exactly(program.console(), before.size()), before);
    std::optional<bool> reading;
    for (int look = 0; look < 10000 && (reading = blocked_reading(program.pid())) == false;
         ++look) {
        usleep(1000);
    }
    if (!reading) {
        kill(program.pid(), SIGKILL);
        GTEST_SKIP() << "the system does not show what a process waits for (/proc/PID/syscall)";
    }
    ASSERT_TRUE(*reading) << "the program never waited for its input";
    kill(program.pid(), SIGTERM);
    const run_result r = program.finish();
    close(in.write);
    EXPECT_EQ(r.status, 1000 + SIGTERM);
    EXPECT_TRUE(ends_with(r.console, "interrupted: 2 of 1000 rows written to output file "
                                     "out.xyz, and part of row 3 (it ends with a whole line)\n"))
        << r.console;
    const std::string out = get("out.xyz");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6 + static_cast<long>(cells_given))
        << "the header lines and a line for each cell given";
}

// Ctrl+C at a terminal reaches the program and the one it writes into
// alike: its pipe then fails, and the run still ends by the signal (the
// failed write said as such), as the shell expects of a job it stopped.
TEST_F(run_end, SignalEndsTheRunWhoseReaderItEnded) {
    put("in.bin", full_grid(500, 500));
    const pipe_ends out = make_pipe();
    started_program program(work.path(), {"in.bin", "/dev/fd/5"}, {}, {{out.write, 5}});
    close(out.write);
    // Its first piece is more than the pipe holds: the run waits in it.
    ASSERT_EQ(read_exactly(out.read, 1).size(), 1u);
    kill(program.pid(), SIGINT);
    close(out.read);
    const run_result r = program.finish();
    EXPECT_EQ(r.status, 1000 + SIGINT);
    EXPECT_NE(r.console.find("error: cannot write output file /dev/fd/5 (Broken pipe)"),
              std::string::npos)
        << r.console;
}

// A second signal, while the first still waits for the piece being written
// (its first, larger than the pipe holds, to a pipe that nobody reads any
// more), ends the run at once.
TEST_F(run_end, SecondSignalEndsTheRunAtOnce) {
    put("in.bin", full_grid(500, 500));
    const pipe_ends out = make_pipe();
    started_program program(work.path(), {"in.bin", "/dev/fd/5"}, {}, {{out.write, 5}});
    close(out.write);
    ASSERT_EQ(read_exactly(out.read, 1).size(), 1u);
    kill(program.pid(), SIGTERM);
    kill(program.pid(), SIGINT);
    const run_result r = program.finish();
    close(out.read);
    EXPECT_TRUE(r.status == 1000 + SIGTERM || r.status == 1000 + SIGINT) << r.status;
    EXPECT_EQ(r.console.find("interrupted:"), std::string::npos) << r.console;
}

// A write that fails midway leaves a regular file cut back to its last
// whole line, and the message gives the system's reason.
TEST_F(run_end, FailedWriteLeavesWholeLinesAndSaysWhy) {
    put("in.bin", full_grid(400, 400));
    ASSERT_EQ(run({"in.bin", "whole.xyz"}).status, 0);
    const std::string whole = get("whole.xyz");
    fs::create_directory(at("small"));
    const bool mounted =
        mount("tmpfs", at("small").c_str(), "tmpfs", 0, "size=64k") == 0;
    const std::string mount_failure = std::strerror(errno);
    struct unmount_at_end {
        bool mounted;
        std::string dir;
        ~unmount_at_end() {
            if (mounted) {
                umount2(dir.c_str(), MNT_DETACH);
            }
        }
    } unmount{mounted, at("small").string()};

    const struct {
        const char* name;
        const char* output;
        rlim_t file_size_kb;
        const char* reason;
    } cases[] = {
        {"the limit on a file's size", "out.xyz", 64, "File too large"},
        {"a full file system", "small/out.xyz", 0, "No space left on device"},
    };
    for (const auto& c : cases) {
        if (c.file_size_kb == 0 && !mounted) {
            std::cout << "[  SKIPPED ] " << c.name << ": cannot mount a small file system here ("
                      << mount_failure << ")\n";
            continue;
        }
        const run_result r = run({"in.bin", c.output},
                                 run_options().with_file_size_kb(c.file_size_kb));
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(ends_with(r.console, std::string("\nerror: cannot write output file ") +
                                             c.output + " (" + c.reason +
                                             "); the output is incomplete\n"))
            << c.name << ": " << r.console;
        const std::string written = get(c.output);
        expect_whole_lines(written, whole, c.name);
        EXPECT_GT(written.size(), 32u * 1024) << c.name << ": the whole lines that fit stay";
    }
}

// Faults of the file system, injected into the program's own calls: a
// write that takes no byte fails after a few tries with its own message
// (never a loop), a regular file's header that cannot be read fails
// before the output is opened, which stays as it was, and a read error
// among the cells (of a grid large enough for workers, which may read the
// cells) ends the run with the lines of the cells before it.
TEST_F(run_end, FileSystemFaultsEndTheRunWithTheirMessage) {
    const std::string library = faults_library();
    SKIP_WITHOUT_FAULTS(library);
    const std::string grid = full_grid(600, 600);
    put("in.bin", grid);
    const std::string earlier = "the output of an earlier run\n";
    // The lines of the cells before the failing byte: those of a file that
    // ends there.
    constexpr int CELLS_BEFORE_ERROR = 100000;
    const std::string failing_byte = std::to_string(48 + 4 * CELLS_BEFORE_ERROR);
    put("short.bin", grid.substr(0, 48 + 4 * CELLS_BEFORE_ERROR));
    ASSERT_EQ(run({"short.bin", "short.xyz"}).status, 2);
    const std::string lines_before_error = get("short.xyz");
    const struct {
        const char* name;
        const char* fault;
        const char* faulty_file;
        std::string console;  // its end
        std::string output;
    } cases[] = {
        {"writes that take nothing", "KOVELMAR_FAULT_WRITE_NOTHING", "out.xyz",
         "\nerror: cannot write output file out.xyz (the system took none of the bytes given, "
         "4 times in a row); the output is incomplete\n",
         ""},
        {"the header unreadable", "KOVELMAR_FAULT_READ_ERROR", "in.bin",
         BANNER + RECORD_SIZE_LINE + "error: cannot read the header of input file in.bin\n",
         earlier},
        {"a read error among the cells", "KOVELMAR_FAULT_READ_ERROR_FROM", "in.bin",
         "\nerror: cannot read input file in.bin (read error after 100000 of 360000 cells)\n",
         lines_before_error},
    };
    for (const auto& c : cases) {
        put("out.xyz", earlier);
        const bool from_offset = std::string(c.fault) == "KOVELMAR_FAULT_READ_ERROR_FROM";
        auto variables = with_faults(library, c.fault,
                                     (from_offset ? failing_byte + ":" : std::string()) +
                                         at(c.faulty_file).string());
        // Workers however busy the machine is, where it has two CPUs or
        // more: the cells are then read on their threads.
        variables.emplace_back("KOVELMAR_FAULT_IDLE_MACHINE", "1");
        started_program program(work.path(), {"in.bin", "out.xyz"}, variables);
        const run_result r = program.finish();
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(ends_with(r.console, c.console)) << c.name << ": " << r.console;
        EXPECT_TRUE(get("out.xyz") == c.output) << c.name << ": the output differs";
    }
}

// The input is rewritten in place with a far larger grid after the
// program has read its header (a grid of one cell) and made its memory for
// it, before the cells are read (the program waits at a gate after the
// stat of the output name): the header is read once, so the run is the
// one-cell grid's, over the cell that now follows the header, and says
// what follows that cell; it never converts the larger grid in memory made
// for one cell.
TEST_F(run_end, InputRewrittenAfterItsHeaderIsReadGivesTheCellsThatHeaderPromises) {
    const std::string library = faults_library();
    SKIP_WITHOUT_FAULTS(library);
    const std::string one_cell = grid_bytes({1, 1, 10, 20, 2, -1}, {0.5f});
    const std::string larger = full_grid(1000, 1000);
    // The run the program should make: the first header over the first
    // cell that follows it once the file is rewritten.
    put("expected.bin", one_cell.substr(0, 48) + larger.substr(48, 4));
    ASSERT_EQ(run({"expected.bin", "expected.xyz"}).status, 0);
    const std::string expected = get("expected.xyz");

    put("in.bin", one_cell);
    const pipe_ends notify = make_pipe();
    const pipe_ends gate = make_pipe();
    started_program program(work.path(), {"in.bin", "out.xyz"},
                            with_faults(library, "KOVELMAR_FAULT_STAT_GATE", "out.xyz:5:6"),
                            {{notify.write, 5}, {gate.read, 6}});
    close(notify.write);
    close(gate.read);
    char byte = 0;
    ASSERT_EQ(read(notify.read, &byte, 1), 1) << "no stat of the output name";
    put("in.bin", larger);  // the same file, truncated and written again
    ASSERT_EQ(write(gate.write, &byte, 1), 1);
    close(notify.read);
    close(gate.write);
    const run_result r = program.finish();

    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(get("out.xyz") == expected) << "not the one-cell grid's lines";
    EXPECT_NE(r.console.find("note: input file in.bin: 3999996 bytes follow the 1 cells its "
                             "header promises (not read)\n"),
              std::string::npos)
        << r.console;
}

// The output name is a link that the test turns to the input file after the
// program has looked at the name and before it opens it (the program waits
// at a gate after the stat of the name): the file opened is the input,
// which is refused, never emptied.
TEST_F(run_end, LinkTurnedToTheInputWhileOpeningIsRefused) {
    const std::string library = faults_library();
    SKIP_WITHOUT_FAULTS(library);
    const std::string grid = grid_bytes({3, 2, 100, 200, 10, -99}, {1.5f, -99, 3, -100, 0, 7.25f});
    put("in.bin", grid);
    put("other.xyz", "");
    const std::string refused =
        "output file out.lnk refused: it is the input file\n"
        "cannot open or find output file out.lnk \r\nplease enter output file name: ";
    for (int swap = 0; swap < 1000; ++swap) {
        fs::remove(at("out.lnk"));
        fs::create_symlink("other.xyz", at("out.lnk"));
        const pipe_ends notify = make_pipe();
        const pipe_ends gate = make_pipe();
        started_program program(work.path(), {"in.bin", "out.lnk"},
                                with_faults(library, "KOVELMAR_FAULT_STAT_GATE", "out.lnk:5:6"),
                                {{notify.write, 5}, {gate.read, 6}});
        close(notify.write);
        close(gate.read);
        char byte = 0;
        ASSERT_EQ(read(notify.read, &byte, 1), 1) << "swap " << swap << ": no stat of the name";
        fs::create_symlink("in.bin", at("turned.lnk"));
        fs::rename(at("turned.lnk"), at("out.lnk"));
        ASSERT_EQ(write(gate.write, &byte, 1), 1);
        close(notify.read);
        close(gate.write);
        const run_result r = program.finish();
        ASSERT_EQ(get("in.bin"), grid) << "swap " << swap << ": the input was emptied";
        ASSERT_EQ(r.status, 1) << "swap " << swap;
        ASSERT_EQ(r.console, BANNER + refused) << "swap " << swap;
    }
}

}  // namespace
