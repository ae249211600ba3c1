// The conversions against texts written out: for each algorithm, tables of
// exact strings in named edge classes, the inputs given by their bit
// patterns. Nothing here asks the C library or std::to_chars, so the tables
// mean the same on every platform, also where those are the reference the
// other tests compare with. The note after a case is its input as a
// decimal, to the digits that name it.
#include "decimal/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>

#include "xyz/line_format.h"
#include "xyz/value_writers.h"
#include "bit_patterns.h"

namespace {

using kovelmar_test::double_from_bits;
using kovelmar_test::float_from_bits;

// A value column's text: the format's digit (as the command line gives it),
// the float's bits, and the text with the format's padding.
struct value_case {
    char digit;
    std::uint32_t bits;
    const char* text;
};

template <std::size_t Count>
void expect_value_texts(const value_case (&cases)[Count]) {
    for (const value_case& c : cases) {
        const kovelmar::line_format format = kovelmar::select_line_format(c.digit);
        char text[kovelmar::NUMBER_ROOM];
        char* end =
            kovelmar::value_converter(format)(text, float_from_bits(c.bits), format.width);
        EXPECT_EQ(std::string(text, end), c.text)
            << "format '" << c.digit << "' of " << std::hexfloat << float_from_bits(c.bits)
            << " (bits 0x" << std::hex << c.bits << ")";
    }
}

// A coordinate's %g text: the double's bits and the text.
struct coordinate_case {
    std::uint64_t bits;
    const char* text;
};

std::string coordinate_text(double value) {
    char text[kovelmar::NUMBER_ROOM];
    return std::string(text, kovelmar::format_coordinate(text, value));
}

template <std::size_t Count>
void expect_coordinate_texts(const coordinate_case (&cases)[Count]) {
    for (const coordinate_case& c : cases) {
        EXPECT_EQ(coordinate_text(double_from_bits(c.bits)), c.text)
            << std::hexfloat << double_from_bits(c.bits) << " (bits 0x" << std::hex << c.bits
            << ")";
    }
}

// Exact binary ties at the last digit kept round to the even digit, and the
// floats next to them round away from the tie.
TEST(ValueColumnTexts, RoundsHalfwayToEven) {
    const value_case cases[] = {
        {'-', 0x3f9e0000u, "1.23438"},  // 1.234375
        {'-', 0x42c82000u, "100.062"},  // 100.0625
        {'-', 0x42c82001u, "100.063"},  // 100.06250762939453
        {'-', 0x42c86000u, "100.188"},  // 100.1875
        {'-', 0x42c85fffu, "100.187"},  // 100.18749237060547
        {'-', 0x4996b428u, "1.23456e+06"},  // 1234565.0
        {'-', 0x4996b429u, "1.23457e+06"},  // 1234565.125
        {'-', 0x4996b478u, "1.23458e+06"},  // 1234575.0
        {'-', 0x4996b477u, "1.23457e+06"},  // 1234574.875
        {'-', 0x4b3c6132u, "1.23456e+07"},  // 12345650.0
        {'-', 0x4a98968au, "5e+06"},  // 5000005.0
        {'-', 0x4a98968bu, "5.00001e+06"},  // 5000005.5
        {'9', 0x38800000u, "6.10351562e-05"},  // 6.103515625e-05
        {'9', 0x38800001u, "6.10351635e-05"},  // 6.103516352595761e-05
        {'9', 0x387fffffu, "6.10351526e-05"},  // 6.103515261202119e-05
        {'9', 0x49800001u, "1048576.12"},  // 1048576.125
        {'9', 0x49800003u, "1048576.38"},  // 1048576.375
        {'9', 0x4980000du, "1048577.62"},  // 1048577.625
        {'0', 0x40200000u, "     2"},  // 2.5
        {'0', 0x40600000u, "     4"},  // 3.5
        {'0', 0x40200001u, "     3"},  // 2.500000238418579
        {'1', 0x3e800000u, "   0.2"},  // 0.25
        {'1', 0x3f400000u, "   0.8"},  // 0.75
        {'1', 0x3f3fffffu, "   0.7"},  // 0.7499999403953552
        {'2', 0x3e000000u, "  0.12"},  // 0.125
        {'2', 0x3e000001u, "  0.13"},  // 0.1250000149011612
        {'2', 0x3ec00000u, "  0.38"},  // 0.375
        {'2', 0x3ebfffffu, "  0.37"},  // 0.3749999701976776
        {'5', 0x3c800000u, "0.01562"},  // 0.015625
        {'5', 0x3d400000u, "0.04688"},  // 0.046875
        {'8', 0x3b000000u, "0.00195312"},  // 0.001953125
        {'8', 0x3bc00000u, "0.00585938"},  // 0.005859375
        {'8', 0x3bbfffffu, "0.00585937"},  // 0.005859374534338713
    };
    expect_value_texts(cases);
}

// Nines that round up carry into a digit more, and the float below the carry
// keeps its nines.
TEST(ValueColumnTexts, CarriesIntoANewDigit) {
    const value_case cases[] = {
        {'-', 0x411ffffbu, "10"},  // 9.999995231628418
        {'-', 0x411ffffau, "9.99999"},  // 9.999994277954102
        {'-', 0x497423f8u, "1e+06"},  // 999999.5
        {'-', 0x47c34ffau, "100000"},  // 99999.953125
        {'9', 0x19416d9au, "     1e-23"},  // 9.999999998199587e-24
        {'9', 0x19416d99u, "9.99999921e-24"},  // 9.999999209338682e-24
        {'0', 0x42c70000u, "   100"},  // 99.5
        {'0', 0x497423f8u, "1000000"},  // 999999.5
        {'1', 0x3f75c28fu, "   1.0"},  // 0.9599999785423279
        {'1', 0x411f3333u, "   9.9"},  // 9.949999809265137
        {'2', 0x411febeeu, " 10.00"},  // 9.995100021362305
        {'2', 0x411feb85u, "  9.99"},  // 9.994999885559082
        {'4', 0x3f7ffd61u, "1.0000"},  // 0.9999600052833557
        {'4', 0x3f7ffcb9u, "0.9999"},  // 0.9999499917030334
        {'8', 0x3c23d70au, "0.01000000"},  // 0.009999999776482582
    };
    expect_value_texts(cases);
}

// Where %g changes to the exponent form (below 1e-4, from 1e6; at 1e9 for nine
// digits), and the widths: texts shorter than the width padded on the left,
// texts as long or longer written whole.
TEST(ValueColumnTexts, WindowEdges) {
    const value_case cases[] = {
        {'-', 0x38d1b717u, "0.0001"},  // 9.999999747378752e-05
        {'-', 0x38d1b716u, "0.0001"},  // 9.99999901978299e-05
        {'-', 0x3727c5acu, "1e-05"},  // 9.999999747378752e-06
        {'-', 0x497423f0u, "999999"},  // 999999.0
        {'-', 0x497423f7u, "999999"},  // 999999.4375
        {'-', 0x49742400u, "1e+06"},  // 1000000.0
        {'-', 0x47f12000u, "123456"},  // 123456.0
        {'-', 0x2edbe6ffu, "1e-10"},  // 1.000000013351432e-10
        {'-', 0x7e967699u, "1e+38"},  // 9.999999680285692e+37
        {'9', 0x47c35000u, "    100000"},  // 100000.0
        {'9', 0xbfc00000u, "      -1.5"},  // -1.5
        {'9', 0x4b800000u, "  16777216"},  // 16777216.0
        {'9', 0x4ceb79a3u, " 123456792"},  // 123456792.0
        {'9', 0x4e6e6b28u, "     1e+09"},  // 1000000000.0
        {'9', 0x38d1b717u, "9.99999975e-05"},  // 9.999999747378752e-05
        {'9', 0x3727c5acu, "9.99999975e-06"},  // 9.999999747378752e-06
        {'9', 0xc97423ffu, "-999999.938"},  // -999999.9375
        {'0', 0xbecccccdu, "    -0"},  // -0.4000000059604645
        {'0', 0x47f12000u, "123456"},  // 123456.0
        {'2', 0x3fc00000u, "  1.50"},  // 1.5
        {'2', 0xbfc00000u, " -1.50"},  // -1.5
        {'2', 0x42f6e979u, "123.46"},  // 123.45600128173828
        {'2', 0x449a5000u, "1234.50"},  // 1234.5
        {'5', 0x3f000000u, "0.50000"},  // 0.5
        {'5', 0xbf000000u, "-0.50000"},  // -0.5
        {'8', 0x3fc00000u, "1.50000000"},  // 1.5
        {'8', 0xbfc00000u, "-1.50000000"},  // -1.5
        {'8', 0x41440000u, "12.25000000"},  // 12.25
    };
    expect_value_texts(cases);
}

// The smallest and largest subnormals and one between, of either sign, and the
// smallest normal float.
TEST(ValueColumnTexts, Subnormals) {
    const value_case cases[] = {
        {'-', 0x00000001u, "1.4013e-45"},  // 1.401298464324817e-45
        {'-', 0x007fffffu, "1.17549e-38"},  // 1.1754942106924411e-38
        {'9', 0x00000001u, "1.40129846e-45"},  // 1.401298464324817e-45
        {'9', 0x007fffffu, "1.17549421e-38"},  // 1.1754942106924411e-38
        {'2', 0x00000001u, "  0.00"},  // 1.401298464324817e-45
        {'2', 0x007fffffu, "  0.00"},  // 1.1754942106924411e-38
        {'-', 0x00012345u, "1.04488e-40"},  // 1.0448781999237998e-40
        {'8', 0x00000001u, "0.00000000"},  // 1.401298464324817e-45
        {'8', 0x80000001u, "-0.00000000"},  // -1.401298464324817e-45
        {'0', 0x807fffffu, "    -0"},  // -1.1754942106924411e-38
        {'-', 0x80000001u, "-1.4013e-45"},  // -1.401298464324817e-45
        {'9', 0x00800000u, "1.17549435e-38"},  // 1.1754943508222875e-38
    };
    expect_value_texts(cases);
}

// The largest float of either sign and the float below it, whole in the fixed
// formats.
TEST(ValueColumnTexts, LargestFloats) {
    const value_case cases[] = {
        {'-', 0x7f7fffffu, "3.40282e+38"},  // 3.4028234663852886e+38
        {'-', 0xff7fffffu, "-3.40282e+38"},  // -3.4028234663852886e+38
        {'9', 0x7f7fffffu, "3.40282347e+38"},  // 3.4028234663852886e+38
        {'9', 0xff7fffffu, "-3.40282347e+38"},  // -3.4028234663852886e+38
        {'0', 0x7f7fffffu, "340282346638528859811704183484516925440"},  // 3.4028234663852886e+38
        {'0', 0xff7fffffu, "-340282346638528859811704183484516925440"},  // -3.4028234663852886e+38
        {'8', 0x7f7fffffu, "340282346638528859811704183484516925440.00000000"},
        {'8', 0xff7fffffu, "-340282346638528859811704183484516925440.00000000"},
        {'-', 0x7f7ffffeu, "3.40282e+38"},  // 3.4028232635611926e+38
        {'9', 0x7f7ffffeu, "3.40282326e+38"},  // 3.4028232635611926e+38
        {'2', 0x7f7ffffeu, "340282326356119256160033759537265639424.00"},  // 3.4028232635611926e+38
    };
    expect_value_texts(cases);
}

// Zero and minus zero, padded like any other text.
TEST(ValueColumnTexts, SignedZero) {
    const value_case cases[] = {
        {'-', 0x00000000u, "0"},  // 0.0
        {'-', 0x80000000u, "-0"},  // -0.0
        {'9', 0x00000000u, "         0"},  // 0.0
        {'9', 0x80000000u, "        -0"},  // -0.0
        {'2', 0x00000000u, "  0.00"},  // 0.0
        {'2', 0x80000000u, " -0.00"},  // -0.0
        {'8', 0x00000000u, "0.00000000"},  // 0.0
        {'8', 0x80000000u, "-0.00000000"},  // -0.0
    };
    expect_value_texts(cases);
}

// Infinities of either sign, padded to the width.
TEST(ValueColumnTexts, Infinities) {
    const value_case cases[] = {
        {'-', 0x7f800000u, "inf"},  // inf
        {'-', 0xff800000u, "-inf"},  // -inf
        {'9', 0x7f800000u, "       inf"},  // inf
        {'9', 0xff800000u, "      -inf"},  // -inf
        {'2', 0x7f800000u, "   inf"},  // inf
        {'2', 0xff800000u, "  -inf"},  // -inf
        {'5', 0x7f800000u, "    inf"},  // inf
        {'5', 0xff800000u, "   -inf"},  // -inf
    };
    expect_value_texts(cases);
}

// Exact ties of the seventh digit round to the even digit, the doubles next to
// them away from the tie; a decimal half that is not a binary one rounds the
// way its double lies.
TEST(CoordinateTexts, RoundsHalfwayToEven) {
    const coordinate_case cases[] = {
        {0x40fe240800000000ull, "123456"},  // 123456.5
        {0x40fe241800000000ull, "123458"},  // 123457.5
        {0x40fe240800000001ull, "123457"},  // 123456.50000000001
        {0x4132d68500000000ull, "1.23456e+06"},  // 1234565.0
        {0x4132d68f00000000ull, "1.23458e+06"},  // 1234575.0
        {0x4132d684ffffffffull, "1.23456e+06"},  // 1234564.9999999998
        {0x4132d68500000001ull, "1.23457e+06"},  // 1234565.0000000002
        {0x41678c2640000000ull, "1.23456e+07"},  // 12345650.0
        {0x41f2a06058800000ull, "5e+09"},  // 5000005000.0
        {0x41f2a06058800001ull, "5.00001e+09"},  // 5000005000.000001
        {0x423cbe94b1200000ull, "1.23456e+11"},  // 123456500000.0
        {0x3f54395810624dd3ull, "0.00123438"},  // 0.001234375
        {0x3fbf9ad85dfa871aull, "0.123456"},  // 0.1234565
        {0x4028b0f9096bb98cull, "12.3456"},  // 12.34565
        {0x432fffffffffffffull, "4.5036e+15"},  // 4503599627370495.5
    };
    expect_coordinate_texts(cases);
}

// Nines that round up carry into a digit more, and change the exponent.
TEST(CoordinateTexts, CarriesIntoANewDigit) {
    const coordinate_case cases[] = {
        {0x412e847f00000000ull, "1e+06"},  // 999999.5
        {0x412e847effffffffull, "999999"},  // 999999.4999999999
        {0x4023ffff583a53b9ull, "10"},  // 9.999995
        {0x4023ffff5b95520cull, "10"},  // 9.9999951
        {0x40f869ff33333333ull, "99999.9"},  // 99999.95
        {0x3f1a36e2d51ec353ull, "0.0001"},  // 9.99999950000001e-05
        {0x416312cf60000000ull, "1e+07"},  // 9999995.0
    };
    expect_coordinate_texts(cases);
}

// Where %g changes to the exponent form, below 1e-4 and from 1e6, and the
// exponents of two and three digits, and 2^53.
TEST(CoordinateTexts, WindowEdges) {
    const coordinate_case cases[] = {
        {0x3f1a36e2eb1c432dull, "0.0001"},  // 0.0001
        {0x3f1a36e2eb1c432cull, "0.0001"},  // 9.999999999999999e-05
        {0x3f1a36e20f354414ull, "9.99999e-05"},  // 9.9999949999999e-05
        {0x3ee4f8b588e368f1ull, "1e-05"},  // 1e-05
        {0x412e847e00000000ull, "999999"},  // 999999.0
        {0x412e847effffffffull, "999999"},  // 999999.4999999999
        {0x412e848000000000ull, "1e+06"},  // 1000000.0
        {0x4341c37937e08000ull, "1e+16"},  // 1e+16
        {0x4341c37937e07fffull, "1e+16"},  // 9999999999999998.0
        {0x4376345785d8a000ull, "1e+17"},  // 1e+17
        {0x54b249ad2594c37dull, "1e+100"},  // 1e+100
        {0x01aa74fe1c132c0eull, "1.23457e-300"},  // 1.23456789e-300
        {0x4340000000000000ull, "9.0072e+15"},  // 9007199254740992.0
    };
    expect_coordinate_texts(cases);
}

// The smallest and largest subnormal doubles, and one between.
TEST(CoordinateTexts, Subnormals) {
    const coordinate_case cases[] = {
        {0x0000000000000001ull, "4.94066e-324"},  // 5e-324
        {0x000fffffffffffffull, "2.22507e-308"},  // 2.225073858507201e-308
        {0x8000000000000001ull, "-4.94066e-324"},  // -5e-324
        {0x0000000123456789ull, "2.41436e-314"},  // 2.414359655e-314
    };
    expect_coordinate_texts(cases);
}

// The largest double of either sign, the largest float, and the largest cell
// centre a grid of floats can have (the largest float and its half cell).
TEST(CoordinateTexts, LargestFloats) {
    const coordinate_case cases[] = {
        {0x7fefffffffffffffull, "1.79769e+308"},  // 1.7976931348623157e+308
        {0xffefffffffffffffull, "-1.79769e+308"},  // -1.7976931348623157e+308
        {0x47f7ffffe8000000ull, "5.10424e+38"},  // 5.104235199577933e+38
        {0x47efffffe0000000ull, "3.40282e+38"},  // 3.4028234663852886e+38
    };
    expect_coordinate_texts(cases);
}

// Zero and minus zero.
TEST(CoordinateTexts, SignedZero) {
    const coordinate_case cases[] = {
        {0x0000000000000000ull, "0"},  // 0.0
        {0x8000000000000000ull, "-0"},  // -0.0
    };
    expect_coordinate_texts(cases);
}

// Infinities of either sign.
TEST(CoordinateTexts, Infinities) {
    const coordinate_case cases[] = {
        {0x7ff0000000000000ull, "inf"},  // inf
        {0xfff0000000000000ull, "-inf"},  // -inf
    };
    expect_coordinate_texts(cases);
}
// A NaN is written with the sign its bits carry, which is the platform's
// where arithmetic made it, so only the rest of the text is checked.
TEST(CoordinateTexts, NaN) {
    for (const std::uint64_t bits : {0x7ff8000000000000ull, 0xfff8000000000000ull,
                                     0x7ff0000000000001ull}) {
        std::string text = coordinate_text(double_from_bits(bits));
        if (!text.empty() && text[0] == '-') {
            text.erase(0, 1);
        }
        EXPECT_EQ(text, "nan") << "bits 0x" << std::hex << bits;
    }
}

}  // namespace
