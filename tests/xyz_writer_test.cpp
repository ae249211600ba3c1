#include "xyz/xyz_writer.h"
#include "xyz/data_line.h"
#include "xyz/value_writers.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "line_ends.h"
#include "open_files.h"
#include "test_files.h"

namespace {

using kovelmar::grid_header;
using line_format_t = kovelmar::line_format;
using kovelmar::select_line_format;
using kovelmar_test::captured_output;
using kovelmar_test::float_from_bits;

constexpr float INF = std::numeric_limits<float>::infinity();

// Each row's printf texts, written out: the value's conversion and the
// whole line's format that the reference build, the tests, the proofs and
// the fuzzers hand to printf.
TEST(SelectLineFormat, EveryRowOfTheTable) {
    // The digits '0' to '9' have rows of their own; the other codes tried here fall back to %g. In
    // ASCII '/' stands just before '0' and ':' just after '9', so they catch a range test that is
    // off by one, and '\xff' is negative where char is signed.
    const struct {
        char digit;
        const char* value;
        const char* line;
    } cases[] = {
        {'0', "%6.0f", "%g\t%g\t%6.0f\n"},   {'1', "%6.1f", "%g\t%g\t%6.1f\n"},
        {'2', "%6.2f", "%g\t%g\t%6.2f\n"},   {'3', "%6.3f", "%g\t%g\t%6.3f\n"},
        {'4', "%6.4f", "%g\t%g\t%6.4f\n"},   {'5', "%7.5f", "%g\t%g\t%7.5f\n"},
        {'6', "%8.6f", "%g\t%g\t%8.6f\n"},   {'7', "%9.7f", "%g\t%g\t%9.7f\n"},
        {'8', "%10.8f", "%g\t%g\t%10.8f\n"}, {'9', "%10.9g", "%g\t%g\t%10.9g\n"},
        {'-', "%g", "%g\t%g\t%g\n"},         {'\0', "%g", "%g\t%g\t%g\n"},
        {'a', "%g", "%g\t%g\t%g\n"},         {'/', "%g", "%g\t%g\t%g\n"},
        {':', "%g", "%g\t%g\t%g\n"},         {' ', "%g", "%g\t%g\t%g\n"},
        {'\xff', "%g", "%g\t%g\t%g\n"},
    };
    for (const auto& c : cases) {
        const line_format_t format = select_line_format(c.digit);
        // A failing row names its code as a number, because '\0' and '\xff' have no readable
        // character; the step through unsigned char gives 255 for '\xff' and not -1.
        EXPECT_STREQ(kovelmar::printf_value_conversion(format).text, c.value)
            << "digit code " << static_cast<int>(static_cast<unsigned char>(c.digit));
        EXPECT_STREQ(kovelmar::printf_format_of(format).text, c.line)
            << "digit code " << static_cast<int>(static_cast<unsigned char>(c.digit));
    }
}

// One data line as the cell loop makes it, with the value writer of the
// format and both coordinates formatted once.
std::string data_line(char digit, double x, double y, float value) {
    // put_data_line is given no length, so LINE_ROOM has to cover the longest line. The largest
    // float with eight decimals takes 48 characters, which makes 53 with the two short
    // coordinates, their tabs and a line feed.
    char line[kovelmar::LINE_ROOM];
    const char* const end =
        kovelmar::with_value_writer(select_line_format(digit), [&](auto values) {
            return kovelmar::put_data_line(line, kovelmar::make_coordinate_text(x),
                                           kovelmar::make_coordinate_text(y), value, values);
        });
    // The end pointer bounds the text, so no terminating null is needed. The cast makes both
    // pointers const char*, as the string's iterator constructor needs two arguments of one type.
    return kovelmar_test::with_lf_line_ends(std::string(static_cast<const char*>(line), end));
}

// Exact strings; every expectation is what C printf gives in the "C" locale.
TEST(WriteDataLine, ValueColumnInEveryFormat) {
    // The width in a format is a minimum: -1234.5 with %6.2f needs eight characters and gets them,
    // while 12.5 with %6.3f fills its six exactly. A negative value that rounds to zero keeps its
    // sign, as -0.4 does with %6.0f.
    const struct {
        char digit;
        float value;
        const char* expected_value;
    } cases[] = {
        {'0', 2.5f, "     2"},  // exact tie: to even
        {'0', 3.5f, "     4"},
        {'0', -0.4f, "    -0"},
        {'1', 0.25f, "   0.2"},  // exact tie: to even
        {'1', 0.35f, "   0.3"},  // 0.35f lies below the tie
        {'2', 0.125f, "  0.12"},
        {'2', 0.375f, "  0.38"},
        {'2', 1.005f, "  1.00"},  // 1.005f is 1.00499999523...
        {'2', -1234.5f, "-1234.50"},
        {'3', 12.5f, "12.500"},
        {'3', 3.25f, " 3.250"},
        {'4', 1.0f / 3.0f, "0.3333"},
        {'5', 0.1f, "0.10000"},
        {'6', 0.1f, "0.100000"},
        {'7', 0.1f, "0.1000000"},
        {'8', 0.1f, "0.10000000"},
        {'8', float_from_bits(0x00000001u), "0.00000000"},  // smallest subnormal
        {'8', -float_from_bits(0x00000001u), "-0.00000000"},
        {'8', float_from_bits(0x7f7fffffu),
         "340282346638528859811704183484516925440.00000000"},
        {'9', 0.1f, "0.100000001"},
        {'9', 123.5f, "     123.5"},
        {'9', 16777216.0f, "  16777216"},
        {'9', 123456789.0f, " 123456792"},  // the float nearest 123456789
        {'9', 1e9f, "     1e+09"},  // exponent equal to the precision
        {'9', 1e-5f, "9.99999975e-06"},
        {'-', 1.5f, "1.5"},
        {'-', 1e6f, "1e+06"},
        {'-', 999999.5f, "1e+06"},  // rounds up to the next power of ten
        {'-', 999999.4f, "999999"},
        {'-', 9.9999995f, "10"},
        {'-', 0.0001f, "0.0001"},
        {'-', 0.00001f, "1e-05"},
        {'-', float_from_bits(0x00000001u), "1.4013e-45"},
        {'-', float_from_bits(0x7f7fffffu), "3.40282e+38"},
        {'-', -0.0f, "-0"},
        {'-', INF, "inf"},
        {'-', -INF, "-inf"},
        {'2', INF, "   inf"},
        {'8', -INF, "      -inf"},
        {'9', INF, "       inf"},
    };
    for (const auto& c : cases) {
        // With x = 1 and y = 2 the start of the line is fixed, so a row only has to spell out its
        // value column.
        EXPECT_EQ(data_line(c.digit, 1, 2, c.value), std::string("1\t2\t") + c.expected_value + "\n")
            << "digit " << c.digit << ", value " << c.value;
    }
}

TEST(WriteDataLine, CoordinatesAlwaysUseSixSignificantDigits) {
    const struct {
        // Coordinates are doubles, and -0.05000000074505806 is the float -0.05f widened; six
        // digits bring back -0.05. 5432109.5 turns to exponent form because its exponent, 6, has
        // reached the precision.
        double coordinate;
        const char* expected;
    } cases[] = {
        {105.0, "105"},
        {3500000.0, "3.5e+06"},
        {999999.5, "1e+06"},
        {123456.5, "123456"},  // exact tie: to even
        {123457.5, "123458"},
        {5432109.5, "5.43211e+06"},
        {-0.05000000074505806, "-0.05"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1e-5, "1e-05"},
        {1e300, "1e+300"},
    };
    // These codes select %g, %6.2f and %10.9g for the value; the coordinates must come out the
    // same under all three.
    for (char digit : {'-', '2', '9'}) {
        for (const auto& c : cases) {
            const std::string line = data_line(digit, c.coordinate, c.coordinate, 0.0f);
            const std::string expected = std::string(c.expected) + "\t" + c.expected + "\t";
            // The comparison stops at the second tab, which leaves out the value column. On a line
            // that is too short substr returns less, so the check fails without throwing.
            EXPECT_EQ(line.substr(0, expected.size()), expected)
                << "digit " << digit << ", coordinate " << c.coordinate;
        }
    }
}

// Coordinates formatted once and put into many lines, in every value
// format, with x as its text and as its value: what printf gives line by
// line.
TEST(PutDataLine, ReusedCoordinatesMatchPrintf) {
    // Each format gets 40 rows of 3000 lines, 120,000 in all, gathered into two strings and
    // compared once at the end.
    for (const char digit : {'-', '3', '9'}) {
        const line_format_t format = select_line_format(digit);
        std::string made;
        std::string expected;
        char line[kovelmar::LINE_ROOM];
        char printed[128];
        kovelmar::with_value_writer(format, [&](auto values) {
            for (int row = 0; row < 40; ++row) {
                // y runs from 5000000 down to 4999980.5, so its six-digit text changes on the way:
                // row 0 prints 5e+06 and row 39 prints 4.99998e+06.
                const double y = 5000000.0 - row * 0.5;
                const kovelmar::coordinate_text y_text = kovelmar::make_coordinate_text(y);
                for (int column = 1; column <= 3000; ++column) {
                    // In rows divisible by three x is a multiple of 1.25, which a double holds
                    // exactly; other rows add a thousandth per row number. Column 1 gives 1.25 in
                    // row 3 and 1.254 in row 4.
                    const double x = column * 1.25 + (row % 3 == 0 ? 0.0 : 0.001 * row);
                    const float value = static_cast<float>(column * 0.37 - row);
                    // Even columns pass x as ready text and odd columns as a double, so both ways
                    // must give the same kind of line within one row.
                    const char* const end =
                        column % 2 == 0
                            ? kovelmar::put_data_line(line, kovelmar::make_coordinate_text(x),
                                                      y_text, value, values)
                            : kovelmar::put_data_line(line, x, y_text, value, values);
                    // The length comes from the end pointer, as the buffer may still hold the tail
                    // of a longer earlier line.
                    made.append(line, static_cast<std::size_t>(end - line));
                    // snprintf ends its text with a null, which the append below relies on.
                    std::snprintf(printed, sizeof printed, kovelmar::printf_format_of(format).text,
                                  x, y, static_cast<double>(value));
                    expected += printed;
                }
            }
            return 0;
        });
        // The strings are compared inside EXPECT_TRUE, since EXPECT_EQ would put the contents of
        // both into the failure message.
        EXPECT_TRUE(kovelmar_test::with_lf_line_ends(made) == expected)
            << "digit " << digit << ": the lines differ from printf's";
    }
}

// Labels are padded so that each value starts in the fourteenth column: ncols gets eight spaces,
// nodata_value one. The two counts come out as whole numbers without an exponent, 1e10 as
// 10000000000, while the other four use six significant digits, so 3500000 becomes 3.5e+06.
TEST(WriteHeaderBlock, SixAlignedLinesFromTheFloats) {
    const struct {
        float ncols, nrows, xll, yll, cs, nodata;
        const char* expected;
    } cases[] = {
        {3, 2, 100, 200, 10, -99,
         "ncols        3\nnrows        2\nxllcorner    100\nyllcorner    200\n"
         "cellsize     10\nnodata_value -99\n"},
        // Counts are rounded by the formatter (ties to even), not truncated.
        {10.6f, 2.5f, 3500000, -0.1f, 0.25f, -INF,
         "ncols        11\nnrows        2\nxllcorner    3.5e+06\nyllcorner    -0.1\n"
         "cellsize     0.25\nnodata_value -inf\n"},
        {-3.5f, 1e10f, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(),
         "ncols        -4\nnrows        10000000000\nxllcorner    0\nyllcorner    0\n"
         "cellsize     1\nnodata_value nan\n"},
        {float_from_bits(0x7f7fffffu), -0.0f, 1e-5f, -1e-45f, 3e38f, float_from_bits(0xffc00000u),
         "ncols        340282346638528859811704183484516925440\nnrows        -0\n"
         "xllcorner    1e-05\nyllcorner    -1.4013e-45\ncellsize     3e+38\n"
         "nodata_value -nan\n"},
    };
    for (const auto& c : cases) {
        grid_header header;
        header.ncols = c.ncols;
        header.nrows = c.nrows;
        header.xll = c.xll;
        header.yll = c.yll;
        header.cs = c.cs;
        header.nodata = c.nodata;
        // Declared before the writer so that it outlives it; the inner block destroys the writer
        // before the text is read.
        captured_output out;
        {
            kovelmar::xyz_writer writer(out.get(), select_line_format('-'));
            writer.hold_header_block(header);
            EXPECT_TRUE(writer.flush());
            EXPECT_TRUE(writer.good());
        }
        EXPECT_EQ(kovelmar_test::with_lf_line_ends(out.text()), c.expected);
    }
}


// With x and y at a fixed number of decimals, the corner and the cell size
// are written with nine significant digits, exact for every float, so that
// neither is cut; the counts and nodata_value stay as they are.
TEST(WriteHeaderBlock, CornerAndCellSizeExactWithFixedCoordinates) {
    const struct {
        float xll, yll, cs, nodata;
        const char* expected;  // lines 3 to 6
    } cases[] = {
        {500000, 5400000, 1, -9999,
         "xllcorner    500000\nyllcorner    5400000\ncellsize     1\nnodata_value -9999\n"},
        {3500000.5f, 5432109.5f, 0.1f, -3.4e38f,
         "xllcorner    3500000.5\nyllcorner    5432109.5\ncellsize     0.100000001\n"
         "nodata_value -3.4e+38\n"},
        {-180, -90, 0.000833333f, -1,
         "xllcorner    -180\nyllcorner    -90\ncellsize     0.000833333004\n"
         "nodata_value -1\n"},
        {float_from_bits(0x7f7fffffu), -1e-45f, INF, 0,
         "xllcorner    3.40282347e+38\nyllcorner    -1.40129846e-45\ncellsize     inf\n"
         "nodata_value 0\n"},
    };
    for (const auto& c : cases) {
        grid_header header;
        header.ncols = 2;
        header.nrows = 3;
        header.xll = c.xll;
        header.yll = c.yll;
        header.cs = c.cs;
        header.nodata = c.nodata;
        for (const int decimals : {0, 2, 9}) {
            captured_output out;
            {
                kovelmar::xyz_writer writer(out.get(), select_line_format('2'),
                                            kovelmar::coordinate_format{decimals});
                writer.hold_header_block(header);
                EXPECT_TRUE(writer.flush());
            }
            EXPECT_EQ(kovelmar_test::with_lf_line_ends(out.text()),
                      std::string("ncols        2\nnrows        3\n") + c.expected)
                << decimals << " decimals";
        }
    }
}

#if !defined(_WIN32)
// Texts handed over together go to the file in order, as one write where
// the system gathers them; a file that stops taking bytes in the middle of
// one of them (here the limit on a file's size, at each byte in turn) is
// cut back to the last line end before that byte, whichever text it stands
// in, and the writer says why.
TEST(XyzWriter, GatheredLinesEndWithAWholeLineWhereTheFileStops) {
    const std::string texts[] = {"1\t2\t3\n4\t5\t6\n", "", "7\t8\t9\n", "10\t11\t12\n"};
    std::vector<kovelmar::byte_span> spans;
    std::string all;
    for (const std::string& text : texts) {
        spans.push_back({text.data(), text.size()});
        all += text;
    }
    for (std::size_t limit = 1; limit <= all.size() + 1; ++limit) {
        kovelmar_test::scratch_dir dir;
        const std::string name = (dir / "out.xyz").string();
        // The limit binds the process that writes: a child, so that the
        // test's own files are not bound by it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{limit, limit};
            kovelmar::file out = kovelmar_test::open_for_writing(name);
            if (setrlimit(RLIMIT_FSIZE, &bound) != 0) {
                _exit(3);
            }
            kovelmar::xyz_writer writer(out, select_line_format('-'));
            const bool written = writer.write_lines(spans.data(), spans.size());
            _exit(written ? 0 : writer.error() == EFBIG ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const std::size_t whole_lines = all.rfind('\n', std::min(limit, all.size()) - 1) + 1;
        const std::string context = "a limit of " + std::to_string(limit) + " bytes";
        EXPECT_EQ(WEXITSTATUS(status), limit >= all.size() ? 0 : 1) << context;
        EXPECT_EQ(kovelmar_test::read_file(name),
                  limit >= all.size() ? all : all.substr(0, whole_lines))
            << context;
    }
}
#endif

}  // namespace
