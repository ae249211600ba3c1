// The formatter against the C library: every value-column format and the
// %g of coordinates must give exactly what snprintf gives.
#include "grid/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "grid/cell_conversion.h"
#include "grid/xyz_writer.h"
#include "test_files.h"

namespace {

using kovelmar_test::float_from_bits;

struct value_format {
    char digit;
    const char* conversion;
};

const value_format VALUE_FORMATS[] = {
    {'-', "%g"},     {'0', "%6.0f"}, {'1', "%6.1f"}, {'2', "%6.2f"},
    {'3', "%6.3f"},  {'4', "%6.4f"}, {'5', "%7.5f"}, {'6', "%8.6f"},
    {'7', "%9.7f"},  {'8', "%10.8f"}, {'9', "%10.9g"},
};

void PrintTo(const value_format& format, std::ostream* out) { *out << format.conversion; }

std::string ours(const kovelmar::value_column& column, float value) {
    char text[kovelmar::MAX_NUMBER_LENGTH];
    return std::string(text, column.write(text, value));
}

// The reference: glibc's snprintf, which is exact. Other C libraries are
// not always (MinGW's pads "%10.9g" before it drops trailing zeros, so
// 100000 comes out unpadded); there std::to_chars, which the standard
// defines as printf in the "C" locale, padded to the conversion's width.
std::string theirs(const char* conversion, double value) {
    char text[128];
#if defined(__GLIBC__)
    std::snprintf(text, sizeof text, conversion, value);
    return text;
#else
    const char* p = conversion + 1;  // after '%'
    int width = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        width = width * 10 + (*p - '0');
    }
    int precision = 6;
    if (*p == '.') {
        precision = std::atoi(p + 1);
        p = std::strpbrk(p, "fg");
    }
    const std::to_chars_result result = std::to_chars(
        text, text + sizeof text, value,
        *p == 'f' ? std::chars_format::fixed : std::chars_format::general, precision);
    std::string converted(text, result.ptr);
    if (static_cast<int>(converted.size()) < width) {
        converted.insert(0, static_cast<std::size_t>(width) - converted.size(), ' ');
    }
    return converted;
#endif
}

// How many random values each differential test checks; the sanitizer run
// sets fewer through the environment.
long sample_count() {
    const char* text = std::getenv("KOVELMAR_DIFFERENTIAL_SAMPLES");
    return text != nullptr ? std::atol(text) : 10000000L;
}

// Values at the edges of each class, from bit patterns and exact
// constructions, with their negatives.
std::vector<float> edge_values() {
    std::vector<float> values = {
        0.0f,
        float_from_bits(0x00000001u),  // smallest subnormal
        float_from_bits(0x007fffffu),  // largest subnormal
        float_from_bits(0x00800000u),  // smallest normal
        float_from_bits(0x7f7fffffu),  // largest float
        std::numeric_limits<float>::infinity(),
        1.0f, 0.1f, 0.5f, 1.5f, 2.5f,
        999999.5f, 999999.4f, 9.9999995f, 99999.95f, 0.00009999995f, 0.0001f, 0.00001f,
        16777216.0f, 16777215.0f, 1234565.0f, 1234575.0f,
        9223372036854775808.0f,  // 2^63: the integer fixed path ends here
        float_from_bits(0x5effffffu),  // the float below 2^63
        45035996.0f, 4503599.5f, 450359.97f,  // near 2^52 / 10^P, where the exact double path ends
    };
    // Powers of two: exact ties for %g at many precisions.
    for (int exponent = -149; exponent <= 127; ++exponent) {
        values.push_back(std::ldexp(1.0f, exponent));
    }
    // Powers of ten and their neighbours: the decimal exponent changes here.
    for (int exponent = -45; exponent <= 38; ++exponent) {
        const float power = static_cast<float>(std::pow(10.0, exponent));
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0f));
        values.push_back(std::nextafter(power, std::numeric_limits<float>::infinity()));
    }
    // Exact ties at P decimals are odd multiples of 2^-(P+1).
    for (int precision = 0; precision <= 9; ++precision) {
        for (int odd = 1; odd < 4000; odd += 2) {
            values.push_back(std::ldexp(static_cast<float>(odd), -(precision + 1)));
        }
    }
    const std::size_t positive = values.size();
    for (std::size_t i = 0; i < positive; ++i) {
        values.push_back(-values[i]);
    }
    return values;
}

TEST(ValueColumn, EdgeClassesMatchPrintfInEveryFormat) {
    const std::vector<float> values = edge_values();
    for (const value_format& format : VALUE_FORMATS) {
        const kovelmar::value_column column(kovelmar::select_line_format(format.digit));
        int failures = 0;
        for (float value : values) {
            const std::string expected = theirs(format.conversion, value);
            const std::string actual = ours(column, value);
            if (actual != expected && ++failures <= 10) {
                ADD_FAILURE() << format.conversion << " of " << std::hexfloat << value << ": \""
                              << actual << "\", snprintf \"" << expected << "\"";
            }
        }
    }
}

class ValueColumnRandom : public ::testing::TestWithParam<value_format> {};

// Random bit patterns cover every exponent evenly; values on a centimetre
// grid are what elevation models mostly hold.
TEST_P(ValueColumnRandom, MatchesPrintf) {
    const value_format format = GetParam();
    const kovelmar::value_column column(kovelmar::select_line_format(format.digit));
    std::mt19937_64 random(0x6b6f76656c6d6172ULL + static_cast<unsigned char>(format.digit));
    std::uniform_int_distribution<int> centimetres(-100000000, 100000000);
    const long samples = sample_count();
    int failures = 0;
    for (long i = 0; i < samples; ++i) {
        float value;
        if (i % 4 == 3) {
            value = static_cast<float>(centimetres(random) / 100.0);
        } else {
            value = float_from_bits(static_cast<std::uint32_t>(random()));
            if (std::isnan(value)) {
                continue;  // never written
            }
        }
        const std::string actual = ours(column, value);
        const std::string expected = theirs(format.conversion, value);
        if (actual != expected && ++failures <= 10) {
            ADD_FAILURE() << format.conversion << " of " << std::hexfloat << value << ": \""
                          << actual << "\", snprintf \"" << expected << "\"";
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ValueColumnRandom, ::testing::ValuesIn(VALUE_FORMATS),
                         [](const ::testing::TestParamInfo<value_format>& info) {
                             const char digit = info.param.digit;
                             return digit == '-' ? std::string("general")
                                                 : std::string("digit") + digit;
                         });

std::string ours_general(double value) {
    char text[kovelmar::MAX_NUMBER_LENGTH];
    return std::string(text, kovelmar::format_general(text, value, 6));
}

// Coordinates are doubles: cell centres over random grids, and random bit
// patterns for the rest of the range.
TEST(CoordinateFormat, GeneralMatchesPrintf) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> corner(-1e7, 1e7);
    const float cell_sizes[] = {0.1f, 0.25f, 1, 2.5f, 10, 25, 30, 1.0f / 3600, 0.000833333f,
                                1000};
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<std::int32_t> index(1, 100000);
    const long samples = sample_count();
    int failures = 0;
    for (long i = 0; i < samples; ++i) {
        double value;
        if (i % 2 == 0) {
            value = kovelmar::cell_centre_x(index(random), cell_sizes[pick(random)],
                                            static_cast<float>(corner(random)));
        } else {
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            if (std::isnan(value)) {
                continue;
            }
        }
        const std::string actual = ours_general(value);
        const std::string expected = theirs("%g", value);
        if (actual != expected && ++failures <= 10) {
            ADD_FAILURE() << "%g of " << std::hexfloat << value << ": \"" << actual
                          << "\", snprintf \"" << expected << "\"";
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(CoordinateFormat, EdgeClassesMatchPrintf) {
    const double values[] = {0.0,
                             -0.0,
                             5e-324,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             123456.5,
                             123457.5,
                             999999.5,
                             9999995.0,
                             0.000099999949999999,
                             0.0001,
                             3500000.0,
                             16777215.5,
                             -0.05000000074505806};
    for (double value : values) {
        EXPECT_EQ(ours_general(value), theirs("%g", value)) << std::hexfloat << value;
        EXPECT_EQ(ours_general(-value), theirs("%g", -value)) << std::hexfloat << -value;
    }
}

}  // namespace
