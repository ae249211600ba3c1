// The end-to-end harness itself (tests/program_run.h), run on stand-ins for
// the program: shell scripts started through the launcher "sh", each making
// the trouble its test is about, as Wine now and then makes it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "program_run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kovelmar_test::read_file;
using kovelmar_test::run_options;
using kovelmar_test::run_result;
using kovelmar_test::scratch_dir;
using kovelmar_test::write_file;
using steady = std::chrono::steady_clock;

// Sets an environment variable for the life of the object.
class environment_setting {
public:
    environment_setting(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~environment_setting() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    environment_setting(const environment_setting&) = delete;
    environment_setting& operator=(const environment_setting&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Whether the process whose id a stand-in wrote to `pid_file` still runs
// after up to `patience` (a process ended by a signal may take a moment
// to go on a busy machine; one that has ended but is not yet waited for,
// a zombie, runs no more). Ends it in any case.
bool still_runs(const fs::path& pid_file, std::chrono::milliseconds patience) {
    const pid_t pid = static_cast<pid_t>(std::atol(read_file(pid_file).c_str()));
    if (pid <= 0) {
        ADD_FAILURE() << "the stand-in wrote no process id";
        return false;
    }
    const auto runs = [pid] {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t state = stat.rfind(')');
        return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
    };
    const auto until = steady::now() + patience;
    bool running = runs();
    while (running && steady::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        running = runs();
    }
    kill(pid, SIGKILL);
    return running;
}

class harness : public ::testing::Test {
protected:
    scratch_dir work;

    // The stand-in for the program: a shell script of `body`, run by the
    // launcher "sh" in the scratch directory.
    void stand_in(const std::string& body) {
        write_file(work / "stand-in.sh", body);
        binary_.emplace("KOVELMAR_BINARY", (work / "stand-in.sh").string());
        launcher_.emplace("KOVELMAR_LAUNCHER", "sh");
        // A Linux program's text, whatever the suite tests.
        windows_.emplace("KOVELMAR_WINDOWS_BUILD", "0");
    }

private:
    std::optional<environment_setting> binary_;
    std::optional<environment_setting> launcher_;
    std::optional<environment_setting> windows_;
};

// A run at a terminal that shows nothing, not even the banner, never ran
// the program properly: the harness marks it as it marks such a run at a
// pipe or a file, so that tests/e2e_under_wine.sh runs the test once more.
TEST_F(harness, TerminalRunWithoutTheBannerIsMarkedAsTheLaunchers) {
    stand_in("exit 0\n");
    testing::internal::CaptureStdout();
    const run_result r = kovelmar_test::run_in_terminal(work.path(), {}, {});
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(shown.find("[launcher] (no output) "), std::string::npos) << shown;
}

// A process that the program started, and that keeps the terminal open
// after the program has ended (as Wine's services may), does not hold the
// run: it ends once the terminal has been quiet for a while.
TEST_F(harness, TerminalRunEndsWithItsProgram) {
    // In a session of its own and deaf to the hangup, the stray keeps the
    // terminal open after the program, the terminal's controlling process,
    // has ended.
    // The stand-in ends once the stray is in place.
    stand_in("(trap '' HUP; exec setsid sh -c 'echo $$ > stray.pid; exec sleep 300') &\n"
             "while [ ! -s stray.pid ]; do sleep 0.01; done\n"
             "echo converting binary grid; exit 3\n");
    const auto start = steady::now();
    const run_result r = kovelmar_test::run_in_terminal(work.path(), {}, {});
    EXPECT_LT(steady::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.console.find("converting binary grid"), std::string::npos) << r.console;
    EXPECT_TRUE(still_runs(work / "stray.pid", std::chrono::milliseconds(0)))
        << "the stray did not keep the terminal open: the test tested nothing";
}

// A run that outlasts its time limit (a program that does not end at the
// signal) is ended, with every process it started, a little after the
// limit; the test fails, and under a launcher the run is marked for the
// retry.
TEST_F(harness, RunBeyondItsTimeLimitIsEndedWithEverythingItStarted) {
    stand_in("trap '' ALRM\n"
             "(exec sleep 300) & echo $! > stray.pid\n"
             "echo converting binary grid; exec sleep 300\n");
    const auto start = steady::now();
    run_result r;
    testing::internal::CaptureStdout();
    EXPECT_NONFATAL_FAILURE(
        r = kovelmar_test::run_program(work.path(), {}, "", run_options().with_time_limit(1)),
        "did not end within 6 s: it and every process it started were ended");
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_LT(steady::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(r.status, 1000 + SIGKILL);
    EXPECT_NE(shown.find("[launcher] (time limit) "), std::string::npos) << shown;
    EXPECT_FALSE(still_runs(work / "stray.pid", std::chrono::seconds(10)))
        << "a process the run started still runs";
    if (HasFailure()) {
        // What the harness said meanwhile, failures included, each line set
        // off: tests/e2e_under_wine.sh must not take this test's marks for
        // the launcher's.
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            std::printf("  (said during the run) %s\n", line.c_str());
        }
    }
}

}  // namespace
