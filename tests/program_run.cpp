#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "test_files.h"

namespace kovelmar_test {

namespace fs = std::filesystem;

bool windows_build() {
    const char* flag = std::getenv("KOVELMAR_WINDOWS_BUILD");
    return flag != nullptr && std::string(flag) == "1";
}

std::string as_written_on_linux(const std::string& text, const char* what) {
    if (!windows_build()) {
        return text;
    }
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (i == 0 || text[i - 1] != '\r') {
                ADD_FAILURE() << what << ": line feed without carriage return at byte " << i;
            } else {
                lf.pop_back();
            }
        }
        lf.push_back(text[i]);
    }
    return lf;
}

std::string letters_of(const std::string& text) {
    std::string letters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            for (i += 2; i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e); ++i) {
            }
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (std::isalnum(byte) || byte >= 0x80 || byte == '$') {
            letters.push_back(text[i]);
        }
    }
    return letters;
}

bool native_run() {
    const char* launcher = std::getenv("KOVELMAR_LAUNCHER");
    return launcher == nullptr || *launcher == '\0';
}

std::string needs_native_run(const char* why) {
    return std::string("needs a native run (the program runs under '") +
           std::getenv("KOVELMAR_LAUNCHER") + "'): " + why;
}

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A run may go on this long after its program's own time limit (SIGALRM,
// which ends the program) before the harness ends it and every process it
// started: a launcher's helpers may outlive the program or keep it alive.
constexpr seconds GRACE{5};
// The time limit of a run on a pseudo-terminal, whose program answers its
// prompts as typed.
constexpr unsigned TERMINAL_TIME_LIMIT = 60;
// Once the program has ended, its output is read until its end, or until
// nothing has come for this long: a process it started (Wine's services)
// may hold the pipe or the terminal open long after it.
constexpr seconds QUIET_AFTER_END{10};

// How many of the program's prompts a transcript's letters hold.
std::size_t count_prompts(const std::string& letters) {
    std::size_t count = 0;
    for (const char* prompt : {"Eingabedatei", "Ausgabedatei", "filename"}) {
        for (std::size_t at = letters.find(prompt); at != std::string::npos;
             at = letters.find(prompt, at + 1)) {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> split_words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The command that runs the program under test with `args`: the
// launcher's words, the program, the arguments. Empty (and a failure) when
// KOVELMAR_BINARY is not set.
std::vector<std::string> program_command(const std::vector<std::string>& args) {
    const char* binary = std::getenv("KOVELMAR_BINARY");
    if (binary == nullptr || *binary == '\0') {
        ADD_FAILURE() << "KOVELMAR_BINARY is not set";
        return {};
    }
    std::vector<std::string> command = split_words(std::getenv("KOVELMAR_LAUNCHER"));
    command.push_back(fs::absolute(binary).string());
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The argument vector for execvp; points into `command`.
std::vector<char*> exec_arguments(std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// What a launcher such as Wine says about its own troubles ("wine client
// error:0: recvmsg: ...", "wine: ..."), shown in the test's log with the
// mark "[launcher]". tests/e2e_under_wine.sh repeats a failed test once
// when it failed with such a line, and says so in its log: the program was not run
// properly, so the failure is Wine's, not the program's. From standard
// error every line is the launcher's (the program writes nothing there);
// from a terminal transcript only the lines that Wine starts with its name.
void show_launcher_messages(const std::string& text, bool every_line) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (every_line || line.rfind("wine", 0) == 0 ||
            line.find("wine client error") != std::string::npos) {
            std::printf("[launcher] %s\n", line.c_str());
        }
    }
    std::fflush(stdout);
}

// The standard error of a run under Wine without the notice that Debian's
// wine script prints before every start when only the 64-bit Wine is
// installed, which is all a 64-bit program needs: it is not a fault.
std::string without_wine32_notice(const std::string& text) {
    static const std::string notices[] = {
        "it looks like wine32 is missing, you should install it.\n"
        "multiarch needs to be enabled first.  as root, please\n"
        "execute \"dpkg --add-architecture i386 && apt-get update &&\n"
        "apt-get install wine32:i386\"\n",
        "it looks like wine32 is missing, you should install it.\n"
        "as root, please execute \"apt-get install wine32:i386\"\n",
    };
    for (const std::string& notice : notices) {
        if (text.rfind(notice, 0) == 0) {
            return text.substr(notice.size());
        }
    }
    return text;
}

// Every console text goes to standard output, so a native program writes
// nothing to standard error.
void expect_nothing_on_standard_error(const std::string& text) {
    if (native_run()) {
        EXPECT_EQ(text, "") << "the program wrote to standard error";
    } else {
        show_launcher_messages(without_wine32_notice(text), true);
    }
}

// The exit status of a program that has ended, or 1000 + the signal that
// ended it.
int status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1000 + WTERMSIG(wait_status);
}

// Whether a terminal transcript holds the first words of the banner, which
// every run prints first, whatever the console draws around them.
bool shows_banner(const std::string& transcript) {
    return letters_of(transcript).find("convertingbinarygrid") != std::string::npos;
}

// The process of one run, the leader of a process group that holds every
// process it starts, waited for until a deadline, after which the whole
// group is ended.
class run_process {
public:
    run_process(pid_t pid, steady::time_point deadline) : pid_(pid), deadline_(deadline) {}
    run_process(const run_process&) = delete;
    run_process& operator=(const run_process&) = delete;
    // Never leaves a run behind, whatever ended the test.
    ~run_process() {
        if (!ended_) {
            end_all();
        }
    }

    // Whether the program has ended, without waiting.
    bool ended() {
        if (!ended_ && wait4(pid_, &wait_status_, WNOHANG, &usage_) == pid_) {
            ended_ = true;
            ended_at_ = steady::now();
        }
        return ended_;
    }
    steady::time_point ended_at() const { return ended_at_; }
    bool past_deadline() const { return steady::now() >= deadline_; }
    bool timed_out() const { return timed_out_; }

    // Waits until the program ends, or until the deadline, when it and
    // every process of its group are ended.
    void wait() {
        for (milliseconds pause{1}; !ended();
             pause = std::min(pause * 2, milliseconds{50})) {
            if (past_deadline()) {
                end_all();
                return;
            }
            std::this_thread::sleep_for(pause);
        }
    }
    // Ends the program and every process of its group now.
    void end_all() {
        timed_out_ = !ended_;
        kill(-pid_, SIGKILL);
        if (!ended_ && wait4(pid_, &wait_status_, 0, &usage_) == pid_) {
            ended_ = true;
            ended_at_ = steady::now();
        }
    }

    int status() const { return status_of(wait_status_); }
    long peak_kb() const { return usage_.ru_maxrss; }

private:
    pid_t pid_;
    steady::time_point deadline_;
    bool ended_ = false;
    bool timed_out_ = false;
    int wait_status_ = 0;
    struct rusage usage_ {};
    steady::time_point ended_at_{};
};

// A run that the harness had to end: a failure of the test, and, under a
// launcher, marked as one of the launcher's troubles as well, so that
// tests/e2e_under_wine.sh runs the test once more (a program that hangs
// hangs again, and fails).
void report_time_limit(const std::string& what, seconds limit) {
    const std::string message = what + " did not end within " + std::to_string(limit.count()) +
                                " s: it and every process it started were ended";
    ADD_FAILURE() << message;
    if (!native_run()) {
        show_launcher_messages("(time limit) " + message, true);
    }
}

// Reads what arrives on `fd` into `text` while `process` runs, and after it
// has ended until the end of the output, or until the output has been
// quiet for QUIET_AFTER_END, or until the deadline. `on_quiet` is called
// whenever nothing has come for `pause` while the program runs.
template <typename OnQuiet>
void read_until_ended(int fd, run_process& process, std::string& text, milliseconds pause,
                      OnQuiet on_quiet) {
    char chunk[4096];
    steady::time_point last_data = steady::now();
    while (!process.past_deadline()) {
        pollfd ready{fd, POLLIN, 0};
        const int events = poll(&ready, 1, static_cast<int>(pause.count()));
        if (events > 0) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                return;  // the end: every process has closed it
            }
            text.append(chunk, static_cast<std::size_t>(n));
            last_data = steady::now();
            continue;
        }
        if (!process.ended()) {
            on_quiet();
        } else if (steady::now() - std::max(last_data, process.ended_at()) >= QUIET_AFTER_END) {
            return;
        }
    }
}

}  // namespace

run_result run_program(const fs::path& dir, const std::vector<std::string>& args,
                       const std::string& input, const run_options& options) {
    std::vector<std::string> command = program_command(args);
    if (command.empty()) {
        return {};
    }

    scratch_dir io;
    write_file(io / "stdin", input);
    const std::string stdin_path =
        options.stdin_path.empty() ? (io / "stdin").string() : options.stdin_path;
    const std::string stdout_path = (io / "stdout").string();
    const std::string stderr_path = (io / "stderr").string();
    std::vector<char*> argv = exec_arguments(command);
    const bool out_is_pipe = options.stdout_pipe || options.console_gone;
    int pipe_ends[2] = {-1, -1};
    if (out_is_pipe && pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }

    const pid_t child = fork();
    if (child == 0) {
        // A process group of the run's own, so that it can be ended with
        // every process it starts.
        setpgid(0, 0);
        const int in = open(stdin_path.c_str(), O_RDONLY);
        const int out = out_is_pipe
                            ? pipe_ends[1]
                            : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        close(in);
        close(out);
        close(err);
        if (out_is_pipe) {
            close(pipe_ends[0]);
        }
        if (options.stdin_closed) {
            close(0);
        }
        if (options.stdout_closed) {
            close(1);
        }
        alarm(options.time_limit);
        if (options.file_size_kb != 0) {
            const rlim_t bytes = options.file_size_kb * 1024;
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        if (options.address_space_kb != 0) {
            const rlim_t bytes = options.address_space_kb * 1024;
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run_result result;
    if (child < 0) {
        ADD_FAILURE() << "cannot run " << command.front();
        return result;
    }
    setpgid(child, child);  // as the child does, whichever comes first
    const seconds limit = seconds{options.time_limit} + GRACE;
    run_process process(child, steady::now() + limit);
    if (options.console_gone) {
        // Nobody reads: every write to the console fails (EPIPE).
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    } else if (options.stdout_pipe) {
        close(pipe_ends[1]);
        read_until_ended(pipe_ends[0], process, result.console, milliseconds{50}, [] {});
        close(pipe_ends[0]);
    }
    process.wait();
    if (process.timed_out()) {
        report_time_limit("the run of " + command.front(), limit);
    }
    result.status = process.status();
    result.peak_kb = process.peak_kb();
    if (!out_is_pipe) {
        result.console = read_file(io / "stdout");
    }
    if (!native_run() && result.console.empty() && !options.console_gone) {
        // Every run prints the banner first, so this run never started
        // the program properly (seen now and then under Wine, with
        // nothing on standard error). A native run of the same test has
        // no such excuse.
        show_launcher_messages("(no output) nothing came from the program, not even its banner",
                               true);
    }
    result.console = as_written_on_linux(result.console, "console");
    if (options.standard_error != nullptr) {
        *options.standard_error = read_file(io / "stderr");
    } else {
        expect_nothing_on_standard_error(read_file(io / "stderr"));
    }
    return result;
}

run_result run_in_terminal(const fs::path& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& answers) {
    std::vector<std::string> command = program_command(args);
    if (command.empty()) {
        return {};
    }
    std::vector<char*> argv = exec_arguments(command);
    int terminal = -1;
    // The child leads a session of its own, and so a process group.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        alarm(TERMINAL_TIME_LIMIT);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    run_result result;
    if (child < 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal";
        return result;
    }
    const seconds limit = seconds{TERMINAL_TIME_LIMIT} + GRACE;
    run_process process(child, steady::now() + limit);
    // Each answer once the prompt has shown and the program has been
    // quiet for half a second; after the answers, an empty one (Enter),
    // pressed again every half second while the program runs: a console
    // may not take keys before it is ready.
    std::size_t typed = 0;
    read_until_ended(terminal, process, result.console, milliseconds{500}, [&] {
        const std::size_t prompts = count_prompts(letters_of(result.console));
        if (prompts > typed || (prompts > 0 && typed >= answers.size())) {
            const std::string keys =
                (typed < answers.size() ? answers[typed] : std::string()) + "\r";
            ++typed;
            // A program that has just ended takes no keys: its end shows
            // at the next look.
            (void)!write(terminal, keys.data(), keys.size());
        }
    });
    close(terminal);
    show_launcher_messages(result.console, false);
    process.wait();
    if (process.timed_out()) {
        report_time_limit("the run on a pseudo-terminal of " + command.front(), limit);
    }
    if (!native_run() && !shows_banner(result.console)) {
        // As in run_program: not even the banner, so the launcher never ran
        // the program properly.
        show_launcher_messages(
            "(no output) nothing came from the program at the terminal, not even its banner",
            true);
    }
    result.status = process.status();
    return result;
}

}  // namespace kovelmar_test
