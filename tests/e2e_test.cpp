// End-to-end tests: run the real program (tests/program_run.h) in a
// scratch directory, feed its standard input, and compare the console
// transcript, the exit status and the bytes of the output file. Grouped by
// behaviour: arguments and dialogue, refusals, conversion and formats,
// failures and statuses, names and platforms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using kovelmar_test::as_written_on_linux;
using kovelmar_test::grid_bytes;
using kovelmar_test::letters_of;
using kovelmar_test::native_run;
using kovelmar_test::read_file;
using kovelmar_test::run_options;
using kovelmar_test::run_result;
using kovelmar_test::scratch_dir;
using kovelmar_test::windows_build;
using kovelmar_test::write_file;

const std::string BANNER =
    "converting binary grid into an ASCII x-y-z format (columns for x and y coordinates "
    "and foir values)\n";
const std::string USAGE =
    "\nusage: kovelmar <festformatdatei> <Ascii-Datei> [<dezimalstellen>]\n\n"
    " Ascii-Datei: Format wie bei kovelmari aus ARC/Info, alsoDateikopf mit:\n"
    " ncols,nrows,xll,yll,cs,nodata eweils ein Wert pro Zeile\n";
const std::string DIALOGUE = USAGE + "\nEingabedatei : \nAusgabedatei : \n";
const std::string OPTIONS =
    "\n"
    "options, before the names (-- ends them, so that a name may begin with --):\n"
    "  --xy-decimals N  x and y with N decimals, 0 to 9 (%.Nf), in place of six\n"
    "                   significant digits (%g); the header's xllcorner,\n"
    "                   yllcorner and cellsize then with nine (%.9g)\n"
    "  --no-header      no header lines: the data lines alone\n"
    "  --help, -h       this text\n"
    "  --version        the version\n"
    "\n"
    "dezimalstellen, the value column by its first character: 0 to 8 that many\n"
    "decimals (%6.0f to %10.8f), 9 nine significant digits (%10.9g), anything\n"
    "else or none %g\n";
const std::string RECORD_SIZE_LINE = "Groesse eines Records: 4\n";

std::string input_failure(const std::string& name) {
    return "connot open or find input file " + name + " \r\nplease enter input file name : ";
}
std::string output_failure(const std::string& name) {
    return "cannot open or find output file " + name + " \r\nplease enter output file name: ";
}
// The line that says why an output name was refused, before output_failure.
std::string refused_as_input(const std::string& name) {
    return "output file " + name + " refused: it is the input file\n";
}
std::string refused_as_console(const std::string& name) {
    return "output file " + name +
           " refused: it is this program's console (its standard input or output)\n";
}
// The line that says why a name was not opened, before input_failure or
// output_failure: the program's reason (`file` is "input" or "output")...
std::string refused(const std::string& file, const std::string& name, const std::string& why) {
    return file + " file " + name + " refused: " + why + "\n";
}
// ...or the system's.
std::string not_opened(const std::string& file, const std::string& name,
                       const std::string& reason) {
    return file + " file " + name + " cannot be opened: " + reason + "\n";
}
const std::string NO_SUCH_FILE = "No such file or directory";
const std::string TOO_LONG = "the name is longer than 254 characters";
std::string missing_input(const std::string& name) {
    return not_opened("input", name, NO_SUCH_FILE) + input_failure(name);
}

// The 3 x 2 grid at (100, 200) with cells of 10 and nodata -99.
const std::string THREE_BY_TWO =
    grid_bytes({3, 2, 100, 200, 10, -99}, {1.5f, -99, 3, -100, 0, 7.25f});
const std::string THREE_BY_TWO_HEADER =
    "ncols        3\nnrows        2\nxllcorner    100\nyllcorner    200\n"
    "cellsize     10\nnodata_value -99\n";
const std::string THREE_BY_TWO_XYZ =
    THREE_BY_TWO_HEADER + "105\t215\t1.5\n125\t215\t3\n115\t205\t0\n125\t205\t7.25\n";

class e2e : public ::testing::Test {
protected:
    scratch_dir work;

    fs::path at(const std::string& name) const { return work / name; }
    void put(const std::string& name, const std::string& bytes) const {
        write_file(at(name), bytes);
    }
    std::string get(const std::string& name) const { return read_file(at(name)); }
    // A text file the program wrote.
    std::string output(const std::string& name) const {
        return as_written_on_linux(read_file(at(name)), name.c_str());
    }

    // The program run in the scratch directory (see tests/program_run.h).
    run_result run(const std::vector<std::string>& args, const std::string& input = "",
                   const run_options& options = {}) const {
        return kovelmar_test::run_program(work.path(), args, input, options);
    }
    run_result run_in_terminal(const std::vector<std::string>& args,
                               const std::vector<std::string>& answers = {}) const {
        return kovelmar_test::run_in_terminal(work.path(), args, answers);
    }

    // `name` refers to in.bin (the 3 x 2 grid): it must be refused as the
    // output, and the next answer used, with the grid left whole.
    void expect_refused_as_output(const std::string& name) const {
        fs::remove(at("out.xyz"));
        const run_result r = run({"in.bin", name}, "out.xyz\n");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.console, BANNER + refused_as_input(name) + output_failure(name) + "\r\n" +
                                 RECORD_SIZE_LINE + "..\n")
            << name;
        EXPECT_EQ(get("in.bin"), THREE_BY_TWO) << name << ": the grid must survive";
        EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ) << name;
    }
};

// Arguments and dialogue: the names from the command line or asked for, and the value format.

TEST_F(e2e, ArgumentsSelectNamesDialogueAndValueFormat) {
    // One cell of 0.125 at (1, 1): each format shows it differently.
    const std::string one_cell = grid_bytes({1, 1, 0, 0, 2, -1}, {0.125f});
    const std::string header =
        "ncols        1\nnrows        1\nxllcorner    0\nyllcorner    0\ncellsize     2\n"
        "nodata_value -1\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string dialogue;
        const char* value;
    } cases[] = {
        {"no arguments", {}, DIALOGUE, "0.125"},
        {"one argument is ignored", {"ignored.bin"}, DIALOGUE, "0.125"},
        {"a single argument that begins with one dash is ignored too", {"-x"}, DIALOGUE,
         "0.125"},
        {"two names", {"in.bin", "out.xyz"}, "", "0.125"},
        {"two decimals", {"in.bin", "out.xyz", "2"}, "", "  0.12"},
        {"first character only", {"in.bin", "out.xyz", "12"}, "", "   0.1"},
        {"minus sign", {"in.bin", "out.xyz", "-3"}, "", "0.125"},
        {"empty text", {"in.bin", "out.xyz", ""}, "", "0.125"},
        {"letter", {"in.bin", "out.xyz", "x"}, "", "0.125"},
        {"nine significant digits", {"in.bin", "out.xyz", "9"}, "", "     0.125"},
        {"eight decimals", {"in.bin", "out.xyz", "8"}, "", "0.12500000"},
        {"a fourth argument disables the third", {"in.bin", "out.xyz", "2", "x"}, "", "0.125"},
    };
    put("in.bin", one_cell);
    for (const auto& c : cases) {
        fs::remove(at("out.xyz"));
        const run_result r = run(c.args, "in.bin\nout.xyz\n");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.console, BANNER + c.dialogue + RECORD_SIZE_LINE + ".\n") << c.name;
        EXPECT_EQ(output("out.xyz"), header + "1\t1\t" + c.value + "\n") << c.name;
    }
}

// --help and -h show the usage and the options, --version the version
// line alone, wherever they stand among the options; no dialogue, no file.
TEST_F(e2e, HelpAndVersion) {
    put("in.bin", THREE_BY_TWO);
    const struct {
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {{"--help"}, BANNER + USAGE + OPTIONS},
        {{"-h"}, BANNER + USAGE + OPTIONS},
        {{"--help", "in.bin", "out.xyz"}, BANNER + USAGE + OPTIONS},
        {{"--no-header", "-h", "in.bin", "out.xyz"}, BANNER + USAGE + OPTIONS},
        {{"--version"}, "kovelmar " KOVELMAR_VERSION "\n"},
        {{"--version", "in.bin", "out.xyz", "2"}, "kovelmar " KOVELMAR_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.args, "in.bin\nout.xyz\n");
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.console, c.console) << c.args[0];
        EXPECT_FALSE(fs::exists(at("out.xyz"))) << c.args[0] << ": the dialogue or a run ran";
    }
    // After the names, an option is a name like any other, as it always was.
    const run_result named = run({"in.bin", "--help"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(output("--help"), THREE_BY_TWO_XYZ);
}

// The options come before the names, "--name value" or "--name=value", the
// last of one option given twice holding; "--" ends them; after them, the
// names, the dialogue and the decimal-places argument are as they always
// were, the options holding for the run.
TEST_F(e2e, OptionsBeforeTheNames) {
    // 2 x 2 cells of 0.5 m at (500000, 5400000): %g cannot tell them apart.
    put("in.bin", grid_bytes({2, 2, 500000, 5400000, 0.5f, -1}, {1.25f, -1, 3, 4.5f}));
    put("--x.bin", THREE_BY_TWO);
    const std::string header =
        "ncols        2\nnrows        2\nxllcorner    500000\nyllcorner    5400000\n"
        "cellsize     0.5\nnodata_value -1\n";
    const std::string general_header =
        "ncols        2\nnrows        2\nxllcorner    500000\nyllcorner    5.4e+06\n"
        "cellsize     0.5\nnodata_value -1\n";
    const std::string two_decimals =
        "500000.25\t5400000.75\t1.25\n500000.25\t5400000.25\t3\n"
        "500000.75\t5400000.25\t4.5\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string dialogue;
        std::string output;  // of out.xyz
    } cases[] = {
        {"no header", {"--no-header", "in.bin", "out.xyz"}, "",
         "500000\t5.4e+06\t1.25\n500000\t5.4e+06\t3\n500001\t5.4e+06\t4.5\n"},
        {"two decimals", {"--xy-decimals", "2", "in.bin", "out.xyz"}, "", header + two_decimals},
        {"two decimals after =", {"--xy-decimals=2", "in.bin", "out.xyz"}, "",
         header + two_decimals},
        {"the last of two holds", {"--xy-decimals=7", "--xy-decimals", "2", "in.bin", "out.xyz"},
         "", header + two_decimals},
        {"no decimals", {"--xy-decimals", "0", "in.bin", "out.xyz"}, "",
         header + "500000\t5400001\t1.25\n500000\t5400000\t3\n500001\t5400000\t4.5\n"},
        {"nine decimals and nine digits",
         {"--no-header", "--xy-decimals", "9", "in.bin", "out.xyz", "9"}, "",
         "500000.250000000\t5400000.750000000\t      1.25\n"
         "500000.250000000\t5400000.250000000\t         3\n"
         "500000.750000000\t5400000.250000000\t       4.5\n"},
        {"both, then the value format",
         {"--no-header", "--xy-decimals", "2", "in.bin", "out.xyz", "2"}, "",
         "500000.25\t5400000.75\t  1.25\n500000.25\t5400000.25\t  3.00\n"
         "500000.75\t5400000.25\t  4.50\n"},
        {"a fourth argument still disables the third",
         {"--no-header", "--xy-decimals", "2", "in.bin", "out.xyz", "2", "x"}, "", two_decimals},
        {"-- ends the options", {"--no-header", "--", "in.bin", "out.xyz"}, "",
         "500000\t5.4e+06\t1.25\n500000\t5.4e+06\t3\n500001\t5.4e+06\t4.5\n"},
        {"options and the dialogue", {"--xy-decimals=2"}, DIALOGUE, header + two_decimals},
        {"options, one name and the dialogue", {"--no-header", "ignored.bin"}, DIALOGUE,
         "500000\t5.4e+06\t1.25\n500000\t5.4e+06\t3\n500001\t5.4e+06\t4.5\n"},
        {"without options, as always", {"in.bin", "out.xyz"}, "",
         general_header +
             "500000\t5.4e+06\t1.25\n500000\t5.4e+06\t3\n500001\t5.4e+06\t4.5\n"},
    };
    for (const auto& c : cases) {
        fs::remove(at("out.xyz"));
        const run_result r = run(c.args, "in.bin\nout.xyz\n");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.console, BANNER + c.dialogue + RECORD_SIZE_LINE + "..\n") << c.name;
        EXPECT_EQ(output("out.xyz"), c.output) << c.name;
    }
    // After "--", a name may begin with "--".
    const run_result dashed = run({"--", "--x.bin", "out.xyz"});
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);
}

// An unknown option or a bad value ends the run before anything is opened:
// the banner, the line that says what was wrong, the usage and the
// options, status 4; an output file is left as it was.
TEST_F(e2e, RefusedOptionsOpenNothing) {
    put("in.bin", THREE_BY_TWO);
    put("out.xyz", "kept");
    const struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"--xy-decimal", "2", "in.bin", "out.xyz"}, "error: unknown option --xy-decimal\n"},
        {{"--no-header", "--x.bin", "out.xyz"}, "error: unknown option --x.bin\n"},
        {{"--xy-decimals"}, "error: --xy-decimals needs a number of decimals, 0 to 9\n"},
        {{"--xy-decimals", "12", "in.bin", "out.xyz"},
         "error: --xy-decimals takes a number of decimals from 0 to 9, not \"12\"\n"},
        {{"--xy-decimals=-1", "in.bin", "out.xyz"},
         "error: --xy-decimals takes a number of decimals from 0 to 9, not \"-1\"\n"},
        {{"--xy-decimals=", "in.bin", "out.xyz"},
         "error: --xy-decimals takes a number of decimals from 0 to 9, not \"\"\n"},
        {{"--xy-decimals", "in.bin", "out.xyz"},
         "error: --xy-decimals takes a number of decimals from 0 to 9, not \"in.bin\"\n"},
        {{"--no-header=yes", "in.bin", "out.xyz"},
         "error: --no-header takes no value, not \"yes\"\n"},
        {{"--help=me"}, "error: --help takes no value, not \"me\"\n"},
        {{"--version=2"}, "error: --version takes no value, not \"2\"\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.args, "in.bin\nout.xyz\n");
        EXPECT_EQ(r.status, 4) << c.refusal;
        EXPECT_EQ(r.console, BANNER + c.refusal + USAGE + OPTIONS) << c.refusal;
        EXPECT_EQ(get("out.xyz"), "kept") << c.refusal;
    }
}

// Each failure to open a name says why in a line of its own, before the
// message that asks for another name: the program's reason (a directory
// is refused as such on every system, whichever way its system refuses
// it), or the system's.
TEST_F(e2e, UnopenableNamesAreAskedForAgain) {
    put("in.bin", THREE_BY_TWO);
    fs::create_directory(at("folder"));
    const std::string long_name(300, 'n');
    const std::string directory_as_input = refused("input", "folder", "it is a directory");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string console;  // after the banner
    } cases[] = {
        {"missing input, empty answer", {"missing.bin", "out.xyz"}, "\n", 1,
         missing_input("missing.bin")},
        {"missing input, end of input", {"missing.bin", "out.xyz"}, "", 1,
         missing_input("missing.bin")},
        {"missing input twice", {"missing.bin", "out.xyz"}, "other.bin\n\n", 1,
         missing_input("missing.bin") + "\r\n" + missing_input("other.bin")},
        {"missing input, then a good name", {"missing.bin", "out.xyz"}, "in.bin\n", 0,
         missing_input("missing.bin") + "\r\n" + RECORD_SIZE_LINE + "..\n"},
        {"input is a directory", {"folder", "out.xyz"}, "in.bin\n", 0,
         directory_as_input + input_failure("folder") + "\r\n" + RECORD_SIZE_LINE + "..\n"},
        {"input name too long", {long_name, "out.xyz"}, "in.bin\n", 0,
         refused("input", long_name, TOO_LONG) + input_failure(long_name) + "\r\n" +
             RECORD_SIZE_LINE + "..\n"},
        // A typed answer is kept up to 255 characters, one more than a name
        // may have: enough to refuse it, and the message shows that much.
        {"long answer is consumed whole", {"missing.bin", "out.xyz"},
         long_name + "\nin.bin\n", 0,
         missing_input("missing.bin") + "\r\n" +
             refused("input", long_name.substr(0, 255), TOO_LONG) +
             input_failure(long_name.substr(0, 255)) + "\r\n" + RECORD_SIZE_LINE + "..\n"},
        {"dialogue at end of input", {}, "", 1,
         DIALOGUE + missing_input("")},
        {"answer holding a NUL byte is not cut", {"missing.bin", "out.xyz"},
         std::string("in.bin\0.txt\nin.bin\n", 19), 0,
         missing_input("missing.bin") + "\r\n" +
             refused("input", "in.bin", "the name holds a NUL byte") + input_failure("in.bin") +
             "\r\n" + RECORD_SIZE_LINE + "..\n"},
        {"answer starting with a NUL byte is empty", {"missing.bin", "out.xyz"},
         std::string("\0in.bin\n", 8), 1, missing_input("missing.bin")},
        {"output folder missing, empty answer", {"in.bin", "no/such/out.xyz"}, "\n", 1,
         not_opened("output", "no/such/out.xyz", NO_SUCH_FILE) +
             output_failure("no/such/out.xyz")},
        {"output folder missing, then a good name", {"in.bin", "no/such/out.xyz"},
         "out.xyz\n", 0,
         not_opened("output", "no/such/out.xyz", NO_SUCH_FILE) +
             output_failure("no/such/out.xyz") + "\r\n" + RECORD_SIZE_LINE + "..\n"},
        {"output is a directory", {"in.bin", "folder"}, "\n", 1,
         refused("output", "folder", "it is a directory") + output_failure("folder")},
        {"output name too long", {"in.bin", long_name}, "\n", 1,
         refused("output", long_name, TOO_LONG) + output_failure(long_name)},
    };
    for (const auto& c : cases) {
        fs::remove(at("out.xyz"));
        const run_result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.console, BANNER + c.console) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(at("out.xyz"))) << c.name << ": no output file";
        }
    }
}

// An answer that never ends (no line feed) must not grow in memory: the
// program keeps reading, in constant memory, until it is stopped.
TEST_F(e2e, EndlessAnswerKeepsMemoryConstant) {
    SKIP_UNLESS_NATIVE("measures the peak memory of the program's own "
                       "process, not a launcher's");
    const run_result r = run({}, "", run_options().with_stdin_from("/dev/zero").with_time_limit(3));
    EXPECT_EQ(r.status, 1000 + SIGALRM) << "ended by the time limit, not by a failed allocation";
    EXPECT_LT(r.peak_kb, 64 * 1024) << "peak resident memory in KB";
}

// Refusals: output names that would destroy the grid or mix data with the console.

TEST_F(e2e, OutputThatIsTheInputFileIsRefused) {
    put("in.bin", THREE_BY_TWO);
    fs::create_directory(at("sub"));
    fs::create_symlink("in.bin", at("soft.bin"));
    fs::create_hard_link(at("in.bin"), at("hard.bin"));
    const std::string spellings[] = {"in.bin",   "./in.bin", "sub/../in.bin",
                                     "soft.bin", "hard.bin", at("in.bin").string()};
    for (const std::string& name : spellings) {
        expect_refused_as_output(name);
    }
}

// The same FIFO or device as input and output is the same file too.
TEST_F(e2e, SameFifoOrDeviceAsInputAndOutputIsRefused) {
    if (windows_build()) {
        GTEST_SKIP() << "a Windows program does not open POSIX FIFOs and devices by their "
                        "names";
    }
    ASSERT_EQ(mkfifo(at("grid.fifo").c_str(), 0600), 0);
    const pid_t feeder = fork();
    if (feeder == 0) {
        alarm(60);
        const int fifo = open(at("grid.fifo").c_str(), O_WRONLY);
        const bool written =
            fifo >= 0 && write(fifo, THREE_BY_TWO.data(), THREE_BY_TWO.size()) ==
                             static_cast<ssize_t>(THREE_BY_TWO.size());
        _exit(written ? 0 : 1);
    }
    const run_options limited = run_options().with_time_limit(30);
    const run_result fifo = run({"grid.fifo", "grid.fifo"}, "out.xyz\n", limited);
    int feeder_status = 0;
    waitpid(feeder, &feeder_status, 0);
    EXPECT_EQ(fifo.status, 0);
    EXPECT_EQ(fifo.console, BANNER + refused_as_input("grid.fifo") + output_failure("grid.fifo") +
                                "\r\n" + RECORD_SIZE_LINE + "..\n");
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);

    const run_result device = run({"/dev/zero", "/dev/zero"}, "\n", limited);
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.console,
              BANNER + refused_as_input("/dev/zero") + output_failure("/dev/zero"));
}

// Data and console text never share a file: an output name that refers
// to standard output or standard input, whatever they are, is refused like
// any output that cannot be opened; the null device is the exception.
TEST_F(e2e, OutputThatIsAConsoleStreamIsRefused) {
    SKIP_UNLESS_NATIVE("/dev/stdout and /proc/self/fd/1 name the standard "
                       "streams of a Linux program only");
    put("in.bin", THREE_BY_TWO);
    const std::string answers_path = (work / "answers").string();
    const struct {
        const char* name;
        std::string output;
        run_options options;
    } cases[] = {
        {"/dev/stdout, standard output a file", "/dev/stdout", run_options()},
        {"/dev/stdout, standard output a pipe", "/dev/stdout",
         run_options().with_stdout_to_pipe()},
        {"/proc/self/fd/1", "/proc/self/fd/1", run_options()},
        {"/dev/stdin", "/dev/stdin", run_options().with_stdin_from(answers_path)},
        {"the file that standard input reads", answers_path,
         run_options().with_stdin_from(answers_path)},
    };
    for (const auto& c : cases) {
        fs::remove(at("out.xyz"));
        write_file(answers_path, "out.xyz\n");
        const run_result r = run({"in.bin", c.output}, "out.xyz\n", c.options);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.console, BANNER + refused_as_console(c.output) + output_failure(c.output) +
                                 "\r\n" + RECORD_SIZE_LINE + "..\n")
            << c.name;
        EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ) << c.name;
        EXPECT_EQ(read_file(answers_path), "out.xyz\n") << c.name << ": the answers survive";
    }
    // Writing both to the null device loses nothing: how a run is timed.
    const run_result timed = run({"in.bin", "/dev/null"}, "", run_options().with_stdout_to_pipe());
    EXPECT_EQ(timed.status, 0);
    EXPECT_EQ(timed.console, BANNER + RECORD_SIZE_LINE + "..\n");
}

// The console device itself is refused too when the console is a terminal:
// the controlling terminal natively, CON and CONOUT$ (any case) on Windows.
TEST_F(e2e, ConsoleDeviceAsOutputIsRefusedAtATerminal) {
    put("in.bin", THREE_BY_TWO);
    const std::vector<std::string> names =
        windows_build() ? std::vector<std::string>{"CONOUT$", "CON", "con", "conin$"}
                        : std::vector<std::string>{"/dev/tty"};
    for (const std::string& name : names) {
        const run_result r = run_in_terminal({"in.bin", name});
        EXPECT_EQ(r.status, 1) << name;
        // Terminals and Windows consoles redraw text their own way: look for
        // the messages, and for no data line, not for exact bytes.
        const std::string letters = letters_of(r.console);
        EXPECT_NE(letters.find(letters_of(refused_as_console(name) +
                                          "cannot open or find output file " + name)),
                  std::string::npos)
            << name << ": " << letters;
        EXPECT_EQ(letters.find("ncols"), std::string::npos) << name << ": data on the console";
    }
}

// Started with standard input and output closed, the program must not let
// the grid or the output take their places: nothing of the console may
// reach the output file.
TEST_F(e2e, ClosedStandardStreamsNeverBecomeTheFiles) {
    SKIP_UNLESS_NATIVE("starts the program with POSIX descriptors closed, "
                       "which a launcher would take for its own");
    put("in.bin", THREE_BY_TWO);
    const struct {
        const char* name;
        run_options options;
    } cases[] = {
        {"standard input and output closed",
         run_options().with_stdin_closed().with_stdout_closed()},
        {"standard output closed", run_options().with_stdout_closed()},
        {"standard input closed", run_options().with_stdin_closed()},
    };
    for (const auto& c : cases) {
        fs::remove(at("out.xyz"));
        const run_result r = run({"in.bin", "out.xyz"}, "", c.options);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(get("out.xyz"), THREE_BY_TWO_XYZ) << c.name;
        EXPECT_EQ(get("in.bin"), THREE_BY_TWO) << c.name;
    }
}

// Conversion and formats: the lines written, the grid read, the dots shown.

TEST_F(e2e, ConvertsTheThreeByTwoExample) {
    put("in.bin", THREE_BY_TWO);
    const run_result r = run({"in.bin", "out.xyz"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, BANNER + RECORD_SIZE_LINE + "..\n");
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);
}

// A count that no grid can have, and bytes after the cells that the header
// promises, are noted in one line that names the file; the grid is
// converted as its header says, with the status of that.
TEST_F(e2e, NotesWhatTheInputHoldsBeyondItsHeader) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string note = "note: input file in.bin: ";
    const struct {
        const char* name;
        std::string bytes;
        std::string console;  // after the record-size line
    } cases[] = {
        {"ncols NaN", grid_bytes({nan, 2, 0, 0, 1, -1}, {}),
         "..\n" + note + "ncols is not a number (taken as no columns)\n"},
        {"ncols 2^31, the first count above the range",
         grid_bytes({2147483648.0f, 1, 0, 0, 1, -1}, {}),
         ".\n" + note + "ncols is 2147483648, outside the 32-bit range (taken as no columns)\n"},
        {"nrows -2^31, the last count in the range",
         grid_bytes({1, -2147483648.0f, 0, 0, 1, -1}, {}), "\n"},
        {"three bytes after the cells", THREE_BY_TWO + "abc",
         "..\n" + note + "3 bytes follow the 6 cells its header promises (not read)\n"},
        {"everything at once", grid_bytes({nan, 1e10f, 0, 0, 1, -1}, {}) + "text",
         "\n" + note +
             "ncols is not a number (taken as no columns); nrows is 10000000000, outside the "
             "32-bit range (taken as no rows); 4 bytes follow the 0 cells its header promises "
             "(not read)\n"},
    };
    for (const auto& c : cases) {
        put("in.bin", c.bytes);
        const run_result r = run({"in.bin", "out.xyz"});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.console, BANNER + RECORD_SIZE_LINE + c.console) << c.name;
    }
    // The lines of the cells promised, and nothing of the bytes after them.
    put("in.bin", THREE_BY_TWO + "abc");
    ASSERT_EQ(run({"in.bin", "out.xyz"}).status, 0);
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);
}

// The README's recipe for GDAL and QGIS: drop the six header lines and let
// GDAL's XYZ driver read the rest. The grid read back must hold exactly the
// original cells, and GDAL's nodata where a cell had none (or NaN).
TEST_F(e2e, GdalReadsTheCellsBackAfterTheHeaderLines) {
    SKIP_UNLESS_NATIVE("the recipe tested is the Linux one");
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs GDAL's gdal_translate (Debian: gdal-bin), which is not installed";
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> cells = {
        1.5f,    -9999, 0,     -100.25f, 1234.5678f, 7.25f, 3.4e7f,  // row 1 (top)
        -0.001f, -9999, nan,   42,       1e-7f,      2.5f,  -3,      // row 2
        100,     200,   0.1f,  400,      -9999,      600,   700.75f, // row 3
    };
    put("in.bin", grid_bytes({7, 3, 1000, 2000, 10, -9999}, cells));
    ASSERT_EQ(run({"in.bin", "out.xyz", "9"}).status, 0);
    // The recipe, as the README gives it for Linux.
    ASSERT_EQ(std::system(("cd '" + work.path().string() +
                           "' && tail -n +7 out.xyz > cells.xyz && "
                           "gdal_translate -q -of AAIGrid cells.xyz back.asc")
                              .c_str()),
              0);
    std::istringstream grid(get("back.asc"));
    std::string key;
    double ncols, nrows, xll, yll, cellsize, nodata;
    grid >> key >> ncols >> key >> nrows >> key >> xll >> key >> yll >> key >> cellsize >> key >>
        nodata;
    EXPECT_EQ(ncols, 7);
    EXPECT_EQ(nrows, 3);
    EXPECT_EQ(xll, 1000);
    EXPECT_EQ(yll, 2000);
    EXPECT_EQ(cellsize, 10);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        double value = 0;
        ASSERT_TRUE(grid >> value) << "cell " << i;
        if (cells[i] > -9999) {
            EXPECT_EQ(static_cast<float>(value), cells[i]) << "cell " << i;
        } else {
            EXPECT_EQ(value, nodata) << "cell " << i << " holds no data";
        }
    }
}

// The manual's one-command recipe for a projected grid: a UTM grid of 1 m
// cells (1000 x 1000 at x 500,000 and y 5,400,000), written without the
// header lines and with x and y to two decimals, is read by GDAL's XYZ
// driver into a GeoTIFF whose origin, cell size and every cell are those
// of the grid, bit for bit. With %g (six significant digits) GDAL cannot
// grid it at all: every y of a row is the same text as its neighbours'.
TEST_F(e2e, GdalRebuildsAProjectedGridExactly) {
    SKIP_UNLESS_NATIVE("the recipe tested is the Linux one");
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs GDAL's gdal_translate (Debian: gdal-bin), which is not installed";
    }
    constexpr int size = 1000;
    std::vector<float> cells;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            cells.push_back(static_cast<float>(row * 7 - column * 3) * 0.0371f + 431.17f);
        }
    }
    const std::string grid = grid_bytes({size, size, 500000, 5400000, 1, -9999}, cells);
    put("dem.bin", grid);
    ASSERT_EQ(run({"--no-header", "--xy-decimals", "2", "dem.bin", "dem.xyz", "9"}).status, 0);
    const std::string in_work = "cd '" + work.path().string() + "' && ";
    ASSERT_EQ(std::system((in_work + "gdal_translate -q dem.xyz dem.tif && "
                                     "gdal_translate -q -of EHdr -ot Float32 dem.tif back.bil && "
                                     "gdalinfo dem.tif > info.txt")
                              .c_str()),
              0);
    const std::string info = get("info.txt");
    EXPECT_NE(info.find("Size is 1000, 1000"), std::string::npos) << info;
    EXPECT_NE(info.find("Origin = (500000.000000000000000,5401000.000000000000000)"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Pixel Size = (1.000000000000000,-1.000000000000000)"),
              std::string::npos)
        << info;
    // EHdr's cells are the machine's floats, in file order: the grid's cells
    // exactly (the test runs on a little-endian machine, as the grid is).
    EXPECT_TRUE(get("back.bil") == grid.substr(48)) << "the cells differ";

    // The same grid in %g is no grid to GDAL.
    ASSERT_EQ(run({"--no-header", "dem.bin", "general.xyz", "9"}).status, 0);
    EXPECT_NE(std::system((in_work + "gdal_translate -q general.xyz general.tif 2>/dev/null")
                              .c_str()),
              0);
}

// A grid that comes through a pipe is converted as soon as its last cell
// has arrived, though the writer keeps the pipe open, and what follows it
// stays in the pipe: two grids back to back on one stream are converted by
// two runs, each reading its own.
TEST_F(e2e, GridsThroughAPipeEndWithTheirLastCell) {
    SKIP_UNLESS_NATIVE("/dev/stdin and FIFOs are POSIX names");
    const std::string second = grid_bytes({1, 1, 0, 0, 2, -1}, {0.5f});
    const std::string after = "what comes after the grids";
    ASSERT_EQ(mkfifo(at("stream.fifo").c_str(), 0600), 0);
    // Held open for reading and writing, the pipe never ends while the
    // runs read: a run that asked for more than its grid would wait until
    // its time limit.
    const int pipe_fd = open(at("stream.fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe_fd, 0);
    const std::string stream = THREE_BY_TWO + second + after;
    ASSERT_EQ(write(pipe_fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

    const run_options from_pipe =
        run_options().with_stdin_from(at("stream.fifo").string()).with_time_limit(20);
    const run_result first = run({"/dev/stdin", "first.xyz"}, "", from_pipe);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.console, BANNER + RECORD_SIZE_LINE + "..\n");
    EXPECT_EQ(output("first.xyz"), THREE_BY_TWO_XYZ);
    const run_result next = run({"/dev/stdin", "second.xyz"}, "", from_pipe);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.console, BANNER + RECORD_SIZE_LINE + ".\n");
    EXPECT_EQ(output("second.xyz"),
              "ncols        1\nnrows        1\nxllcorner    0\nyllcorner    0\n"
              "cellsize     2\nnodata_value -1\n1\t1\t0.5\n");

    std::string left(after.size() + 16, '\0');
    const ssize_t n = read(pipe_fd, left.data(), left.size());
    EXPECT_EQ(left.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), after)
        << "the bytes after the grids stay in the pipe";
    close(pipe_fd);
}

// Rows without cells cost nothing, and neither do their dots: one dot per
// row still, but not one flush per dot.
TEST_F(e2e, HundredMillionEmptyRowsPrintTheirDotsInSeconds) {
    put("in.bin", grid_bytes({0, 1e8f, 0, 0, 1, -1}, {}));
    // Wine's console streams are slower: a margin for a busy machine.
    const run_result r = run({"in.bin", "out.xyz"}, "",
                             run_options().with_time_limit(native_run() ? 60 : 180));
    EXPECT_EQ(r.status, 0);
    const std::string head = BANNER + RECORD_SIZE_LINE;
    ASSERT_EQ(r.console.size(), head.size() + 100000000 + 1);
    EXPECT_EQ(r.console.compare(0, head.size(), head), 0);
    EXPECT_EQ(r.console.find_first_not_of('.', head.size()), r.console.size() - 1);
    EXPECT_EQ(r.console.back(), '\n');
}

// A run uses the CPUs it is given, not the machine's: under an affinity of
// one CPU it starts no worker thread, under two one worker, and under all
// of the test's own one a CPU but one. The threads are counted while the
// program is held in its conversion: its output is a FIFO that the test
// stops reading after the first lines, and the rest of them cannot fit in
// the FIFO.
TEST_F(e2e, WorkersFollowTheCpusTheRunMayUse) {
    SKIP_UNLESS_NATIVE("sets the affinity of the program's own process and counts its threads");
    // ThreadSanitizer's runtime starts a thread of its own with the first
    // worker: there only a run without workers has a count to check.
#if defined(__SANITIZE_THREAD__)
    const bool counts_workers_alone = false;
#else
    const bool counts_workers_alone = true;
#endif
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> own_cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &own)) {
            own_cpus.push_back(cpu);
        }
    }
    // 1000 x 400 cells: 49 pieces, more than any count of workers here,
    // and about 7 MB of lines.
    put("in.bin", grid_bytes({1000, 400, 0, 0, 1, -1}, std::vector<float>(1000 * 400, 1.25f)));
    const char* binary = std::getenv("KOVELMAR_BINARY");
    ASSERT_NE(binary, nullptr);
    const std::string program = fs::absolute(binary).string();

    const std::size_t all = own_cpus.size();
    const struct {
        std::size_t cpus;
        std::size_t threads;  // the program's own and its workers
    } cases[] = {
        {1, 1},
        {2, 2},
        {all, std::min<std::size_t>(all - 1, 32) + 1},
    };
    for (const auto& c : cases) {
        if (c.cpus > all) {
            std::printf("the test may use %zu CPUs: no run on %zu\n", all, c.cpus);
            continue;
        }
        if (c.threads > 1 && !counts_workers_alone) {
            std::printf("no run on %zu CPUs: ThreadSanitizer adds a thread to workers\n", c.cpus);
            continue;
        }
        const std::string fifo = at("out.fifo").string();
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open for reading and writing, the FIFO never ends while the
        // program runs, and the program's open never waits.
        const int lines = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lines, 0);
        const pid_t child = fork();
        if (child == 0) {
            cpu_set_t given;
            CPU_ZERO(&given);
            for (std::size_t k = 0; k < c.cpus; ++k) {
                CPU_SET(own_cpus[k], &given);
            }
            const int null = open("/dev/null", O_RDWR);
            if (sched_setaffinity(0, sizeof given, &given) != 0 || null < 0 ||
                dup2(null, 0) < 0 || dup2(null, 1) < 0 || chdir(work.path().c_str()) != 0) {
                _exit(127);
            }
            alarm(60);
            execl(program.c_str(), program.c_str(), "in.bin", "out.fifo", "2",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // The first 4 KiB of lines: the conversion has begun, and with
        // them its workers.
        std::size_t got = 0;
        char chunk[4096];
        while (got < sizeof chunk) {
            pollfd ready{lines, POLLIN, 0};
            if (poll(&ready, 1, 60 * 1000) != 1) {
                break;
            }
            const ssize_t part = read(lines, chunk, sizeof chunk - got);
            if (part <= 0) {
                break;
            }
            got += static_cast<std::size_t>(part);
        }
        std::size_t threads = 0;
        if (got == sizeof chunk) {
            for (const auto& task :
                 fs::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
                (void)task;
                ++threads;
            }
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(lines);
        ASSERT_EQ(got, sizeof chunk) << c.cpus << " CPUs: the program wrote no lines";
        // On every CPU of the machine a run leaves out those that other
        // tasks keep busy as it starts (here the other tests, maybe).
        if (c.cpus >= static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN))) {
            EXPECT_LE(threads, c.threads) << "threads of a run on every CPU";
            EXPECT_GE(threads, 1u) << "threads of a run on every CPU";
        } else {
            EXPECT_EQ(threads, c.threads) << "threads of a run on " << c.cpus << " CPUs";
        }
    }
}

// Failures and statuses: short inputs, failed writes and scarce memory.

// A regular file too short for its header fails before the output is
// opened, so an earlier output survives; a shorter grid fails after it.
TEST_F(e2e, ShortInputIsReportedAndKeepsWhatWasWritten) {
    const std::string huge_header = grid_bytes({1e9f, 1e9f, 0, 0, 1, 0}, std::vector<float>(10, 1));
    std::string huge_lines;
    for (int column = 1; column <= 10; ++column) {
        // The row's corner, 10^9 - 1, rounds to 10^9 as a float.
        huge_lines += std::to_string(column - 1) + ".5\t1e+09\t1\n";
    }
    const std::string header_ended =
        "error: input file in.bin ends within its 48-byte header; nothing was converted\n";
    // No line end, which the output of a Windows build would end in CR LF.
    const std::string earlier = "precious";
    const struct {
        const char* name;
        std::string bytes;
        std::string console;  // after the record-size line
        std::string output;
    } cases[] = {
        {"empty file", "", header_ended, earlier},
        {"header cut short", THREE_BY_TWO.substr(0, 47), header_ended, earlier},
        {"cells missing", THREE_BY_TWO.substr(0, 48 + 4 * 4),
         ".\nerror: input file in.bin ends early: 4 of 6 cells read; the output holds the "
         "lines of the cells read\n",
         THREE_BY_TWO_HEADER + "105\t215\t1.5\n125\t215\t3\n"},
        {"last record of two bytes", THREE_BY_TWO.substr(0, 48 + 5 * 4 + 2),
         ".\nerror: input file in.bin ends early: 5 of 6 cells read; the output holds the "
         "lines of the cells read\n",
         THREE_BY_TWO_HEADER + "105\t215\t1.5\n125\t215\t3\n115\t205\t0\n"},
        {"header promises 10^18 cells", huge_header,
         "\nerror: input file in.bin ends early: 10 of 1000000000000000000 cells read; the "
         "output holds the lines of the cells read\n",
         "ncols        1000000000\nnrows        1000000000\nxllcorner    0\nyllcorner    0\n"
         "cellsize     1\nnodata_value 0\n" + huge_lines},
    };
    for (const auto& c : cases) {
        put("in.bin", c.bytes);
        put("out.xyz", earlier);
        const run_result r = run({"in.bin", "out.xyz"});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.console, BANNER + RECORD_SIZE_LINE + c.console) << c.name;
        EXPECT_EQ(output("out.xyz"), c.output) << c.name;
    }
    // A pipe or a device can only be read to find out: the output is opened
    // first, as always. The null device ends at once.
    const std::string device = windows_build() ? "NUL" : "/dev/null";
    put("out.xyz", earlier);
    const run_result r = run({device, "out.xyz"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, BANNER + RECORD_SIZE_LINE + "error: input file " + device +
                             " ends within its 48-byte header; nothing was converted\n");
    EXPECT_EQ(output("out.xyz"), "");
}

TEST_F(e2e, FailedWritesEndWithStatusTwo) {
    SKIP_UNLESS_NATIVE("writes to the Linux device /dev/full");
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "this system has no /dev/full";
    }
    const std::string message =
        "error: cannot write output file /dev/full (No space left on device); the output is "
        "incomplete\n";
    // The small grid's header block and lines go out in its one write, at
    // the end of the conversion; the large one fails at its first piece.
    put("small.bin", THREE_BY_TWO);
    put("large.bin", grid_bytes({400, 400, 0, 0, 1, -1}, std::vector<float>(400 * 400, 1.25f)));
    const run_result small = run({"small.bin", "/dev/full"});
    EXPECT_EQ(small.status, 2);
    EXPECT_EQ(small.console, BANNER + RECORD_SIZE_LINE + "..\n" + message);
    const run_result large = run({"large.bin", "/dev/full"});
    EXPECT_EQ(large.status, 2);
    ASSERT_GE(large.console.size(), message.size());
    EXPECT_EQ(large.console.substr(large.console.size() - message.size()), message);
    EXPECT_LT(large.console.size(), (BANNER + RECORD_SIZE_LINE).size() + 400)
        << "the conversion must stop before the last row";
}

// An output that stops taking bytes midway (a FIFO whose reader has gone,
// the limit on a file's size) is a failed write like any other: status 2
// and the message with the system's reason, never a process ended by a
// signal. And a console that
// goes away (the dots piped into a program that has quit) costs nothing:
// the grid is converted whole.
TEST_F(e2e, OutputOrConsoleThatStopsTakingBytes) {
    SKIP_UNLESS_NATIVE("POSIX FIFOs, signals and resource limits");
    const std::string grid =
        grid_bytes({400, 400, 0, 0, 1, -1}, std::vector<float>(400 * 400, 1.25f));
    put("in.bin", grid);
    const std::string failure_end = "; the output is incomplete\n";

    ASSERT_EQ(mkfifo(at("out.fifo").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(60);
        const int fifo = open(at("out.fifo").c_str(), O_RDONLY);
        char chunk[1000];
        _exit(fifo >= 0 && read(fifo, chunk, sizeof chunk) > 0 ? 0 : 1);
    }
    const run_result fifo = run({"in.bin", "out.fifo"}, "", run_options().with_time_limit(30));
    int reader_status = 0;
    waitpid(reader, &reader_status, 0);
    EXPECT_EQ(fifo.status, 2) << fifo.console;
    const std::string fifo_message =
        "error: cannot write output file out.fifo (Broken pipe)" + failure_end;
    ASSERT_GE(fifo.console.size(), fifo_message.size());
    EXPECT_EQ(fifo.console.substr(fifo.console.size() - fifo_message.size()), fifo_message);

    const run_result capped =
        run({"in.bin", "out.xyz"}, "", run_options().with_file_size_kb(64));
    EXPECT_EQ(capped.status, 2) << capped.console;
    const std::string capped_message =
        "error: cannot write output file out.xyz (File too large)" + failure_end;
    ASSERT_GE(capped.console.size(), capped_message.size());
    EXPECT_EQ(capped.console.substr(capped.console.size() - capped_message.size()),
              capped_message);

    fs::remove(at("out.xyz"));
    const run_result quiet = run({"in.bin", "out.xyz"}, "", run_options().with_console_gone());
    EXPECT_EQ(quiet.status, 0);
    const std::string converted = get("out.xyz");
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 6 + 400 * 400);
}

// Short of memory, a run says so and ends with status 3 before it opens the
// output file, which stays as it was; no run aborts. The limit on the
// address space rises from where the program cannot even be loaded to
// where it converts the grid, in steps of 10 KB over the first megabyte
// after the loader's floor, where the names, the streams and the buffers
// of a run fail in turn. Both with a short output name and with one longer
// than a string holds without memory of its own.
TEST_F(e2e, ScarceMemoryLeavesTheOutputFileAsItWas) {
    SKIP_UNLESS_NATIVE("limits the address space of the program's own process");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the program is built with a sanitizer, which reserves more address "
                    "space than any limit here leaves";
#endif
    put("in.bin", THREE_BY_TWO);
    const std::string earlier = "the output of an earlier run\n";
    for (const std::string name : {"out.xyz", "an-output-name-longer-than-a-short-string.xyz"}) {
        const std::string refusal_end =
            " to convert input file in.bin; output file " + name + " was left as it was\n";
        enum class outcome { not_loaded, short_of_memory, converted };
        const auto run_at = [&](rlim_t kb) {
            put(name, earlier);
            std::string standard_error;
            const run_result r = run(
                {"in.bin", name}, "",
                run_options().with_address_space_kb(kb).with_standard_error_into(&standard_error));
            const std::string at = name + " at " + std::to_string(kb) + " KB";
            if (r.console.empty()) {
                // The system could not load the program: its loader says
                // so, or the kernel ends it with a signal before it runs.
                EXPECT_NE(r.status, 0) << at;
                EXPECT_TRUE(standard_error != "" || r.status >= 1000) << at << ": " << r.status;
                EXPECT_EQ(get(name), earlier) << at;
                return outcome::not_loaded;
            }
            EXPECT_EQ(standard_error, "") << at;
            if (r.status == 3) {
                EXPECT_EQ(r.console.rfind(BANNER + "error: not enough memory for the ", 0), 0u)
                    << at << ": " << r.console;
                EXPECT_GE(r.console.size(), refusal_end.size()) << at;
                EXPECT_EQ(r.console.substr(r.console.size() - std::min(r.console.size(),
                                                                        refusal_end.size())),
                          refusal_end)
                    << at;
                EXPECT_EQ(get(name), earlier) << at;
                return outcome::short_of_memory;
            }
            EXPECT_EQ(r.status, 0) << at << ": " << r.console;
            EXPECT_EQ(r.console, BANNER + RECORD_SIZE_LINE + "..\n") << at;
            EXPECT_EQ(output(name), THREE_BY_TWO_XYZ) << at;
            return outcome::converted;
        };
        constexpr rlim_t highest = 256 * 1024;
        rlim_t floor = 1024;
        while (floor <= highest && run_at(floor) == outcome::not_loaded) {
            floor += 64;
        }
        ASSERT_LE(floor, highest) << "the program never started";
        int short_of_memory = 0;
        bool converted = false;
        for (rlim_t kb = floor - 60; kb <= highest && !converted;
             kb += kb < floor + 1024 ? 10 : 64) {
            const outcome o = run_at(kb);
            short_of_memory += o == outcome::short_of_memory;
            converted = o == outcome::converted;
        }
        EXPECT_TRUE(converted) << name << ": no limit up to 256 MB let the program convert";
        EXPECT_GT(short_of_memory, 0) << name << ": no limit left the program short of memory";
    }
}

// Names and platforms: long names, names in any script, Windows names and code pages.

TEST_F(e2e, NamesUpTo254CharactersAreUsedAndLongerOnesNeverCut) {
    const std::string name254(254, 'g');
    const std::string name255(255, 'g');
    put(name254, THREE_BY_TWO);
    put(name255, THREE_BY_TWO);  // a cut name would find the 254-character file
    const run_result fits = run({name254, "out.xyz"});
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);
    fs::remove(at("out.xyz"));
    const run_result longer = run({name255, "out.xyz"}, "\n");
    EXPECT_EQ(longer.status, 1);
    EXPECT_EQ(longer.console,
              BANNER + refused("input", name255, TOO_LONG) + input_failure(name255));
    EXPECT_FALSE(fs::exists(at("out.xyz")));
}

// Names in any script, given as arguments, piped as UTF-8 or typed at the
// console: Linux takes them as the bytes they are, Windows as characters,
// whatever its code page.
TEST_F(e2e, NamesInAnyScriptAreUsed) {
    put("Łódź.bin", THREE_BY_TWO);
    const std::string missing = "Łódź-fehlt.bin";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"as arguments", {"Łódź.bin", "Жж 日本.xyz"}, ""},
        {"piped as UTF-8 to the dialogue", {}, "Łódź.bin\nЖж 日本.xyz\n"},
        {"piped as UTF-8 after a missing name", {missing, "Жж 日本.xyz"}, "Łódź.bin\n"},
    };
    for (const auto& c : cases) {
        fs::remove(at("Жж 日本.xyz"));
        const run_result r = run(c.args, c.input);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.console;
        EXPECT_EQ(output("Жж 日本.xyz"), THREE_BY_TWO_XYZ) << c.name;
    }
    // The console is no Windows console here: the name goes out as Linux
    // has it (bytes), or in the ANSI code page of Windows (1252 under Wine),
    // '?' for what it lacks.
    const run_result r = run({missing, "out.xyz"}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console,
              BANNER + missing_input(windows_build() ? "?\xf3" "d?-fehlt.bin" : missing));

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> typed;
        std::string output;
    } typed_cases[] = {
        {"typed after a missing name", {missing, "Жж 日本.xyz"}, {"Łódź.bin"},
         "Жж 日本.xyz"},
        {"typed in the dialogue", {}, {"Łódź.bin", "日本 out.xyz"}, "日本 out.xyz"},
    };
    for (const auto& c : typed_cases) {
        fs::remove(at(c.output));
        const run_result typed = run_in_terminal(c.args, c.typed);
        EXPECT_EQ(typed.status, 0) << c.name << ": " << typed.console;
        EXPECT_EQ(output(c.output), THREE_BY_TWO_XYZ) << c.name;
    }
    // At a console the name shows as its characters.
    const run_result shown = run_in_terminal({missing, "out.xyz"});
    EXPECT_EQ(shown.status, 1);
    const std::string message = letters_of("connot open or find input file " + missing);
    EXPECT_NE(letters_of(shown.console).find(message), std::string::npos)
        << shown.console;
}

// On Windows an answer from a pipe or a file that is not UTF-8 is read in the
// ANSI code page, as Windows programs always have; and the limit of 254
// counts characters, not the bytes of their UTF-8.
TEST_F(e2e, WindowsAnswersInTheCodePageAndNamesCountedInCharacters) {
    if (!windows_build()) {
        GTEST_SKIP() << "the ANSI code page and names of characters are a Windows build's";
    }
    put("Höhe.bin", THREE_BY_TWO);
    const run_result ansi = run({}, "H\xf6he.bin\nout.xyz\n");
    EXPECT_EQ(ansi.status, 0) << ansi.console;
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);

    // 254 characters, 507 bytes: three folders of 84 characters deep, each
    // within the 255 bytes a Linux file name may have.
    const std::string part = [] {
        std::string text;
        for (int i = 0; i < 84; ++i) {
            text += "Ж";
        }
        return text;
    }();
    fs::create_directories(at(part + "/" + part));
    const std::string name254 = part + "/" + part + "/" + part;
    const std::string name255 = name254 + "x";
    put(name254, THREE_BY_TWO);
    put(name255, THREE_BY_TWO);
    fs::remove(at("out.xyz"));
    const run_result fits = run({name254, "out.xyz"});
    EXPECT_EQ(fits.status, 0) << fits.console;
    EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ);
    fs::remove(at("out.xyz"));
    const run_result longer = run({name255, "out.xyz"}, "\n");
    EXPECT_EQ(longer.status, 1);
    EXPECT_FALSE(fs::exists(at("out.xyz")));
}

// A script of answers saved as UTF-8 with a byte-order mark (Notepad's
// "UTF-8 with BOM", PowerShell 5.1's Out-File) works on Windows, the mark
// dropped; on Linux a name is the bytes given, the mark included.
TEST_F(e2e, ByteOrderMarkBeforePipedAnswers) {
    const std::string mark = "\xef\xbb\xbf";
    for (const std::string name : {"in.bin", "H\xc3\xb6he.bin"}) {
        put(name, THREE_BY_TWO);
        fs::remove(at("out.xyz"));
        const run_result r = run({}, mark + name + "\nout.xyz\n");
        if (windows_build()) {
            EXPECT_EQ(r.status, 0) << name << ": " << r.console;
            EXPECT_EQ(output("out.xyz"), THREE_BY_TWO_XYZ) << name;
        } else {
            EXPECT_EQ(r.status, 1) << name;
            EXPECT_EQ(r.console, BANNER + DIALOGUE + missing_input(mark + name)) << name;
        }
    }
}

TEST_F(e2e, WindowsSpellingsOfNames) {
    if (!windows_build()) {
        GTEST_SKIP() << "Windows names need a Windows build";
    }
    put("in.bin", THREE_BY_TWO);
    fs::create_directory(at("sub"));
    const std::string same_file[] = {".\\in.bin", "sub\\..\\in.bin", "IN.BIN", "In.Bin"};
    for (const std::string& name : same_file) {
        expect_refused_as_output(name);
    }
    // Another case of the input name opens the same grid.
    fs::remove(at("out.xyz"));
    const run_result upper = run({"IN.BIN", "sub\\out.xyz"});
    EXPECT_EQ(upper.status, 0);
    EXPECT_EQ(output("sub/out.xyz"), THREE_BY_TWO_XYZ);
    const run_result missing = run({"in.bin", "no\\such\\out.xyz"}, "\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.console, BANNER + not_opened("output", "no\\such\\out.xyz", NO_SUCH_FILE) +
                                   output_failure("no\\such\\out.xyz"));
}

}  // namespace
