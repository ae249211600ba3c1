// The formatter against the C library: every value-column format and the
// %g and %.Nf of coordinates must give exactly what snprintf gives.
#include "decimal/number_format.h"
#include "decimal/integer_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "grid/cell_centre.h"
#include "xyz/line_format.h"
#include "xyz/value_writers.h"
#include "printf_reference.h"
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

// The value column of `format`, as the program converts it.
std::string ours(const kovelmar::line_format& format, float value) {
    char text[kovelmar::NUMBER_ROOM];
    return std::string(text, kovelmar::value_converter(format)(text, value, format.width));
}

std::string theirs(const char* conversion, double value) {
    return kovelmar_test::printf_text(conversion, value);
}

// How many random values each differential test checks; the sanitizer run
// sets fewer through the environment.
long sample_count() {
    const char* text = std::getenv("KOVELMAR_DIFFERENTIAL_SAMPLES");
    return text != nullptr ? std::atol(text) : 10000000L;
}

// Compares `ours(value)` with snprintf's `conversion` of each value (a
// float widened, or a double) and reports the first ten differences.
template <class Value, class Ours>
void expect_matches_printf(const std::string& conversion, const std::vector<Value>& values,
                           Ours ours) {
    int failures = 0;
    for (const Value value : values) {
        const std::string actual = ours(value);
        const std::string expected = theirs(conversion.c_str(), static_cast<double>(value));
        if (actual != expected && ++failures <= 10) {
            ADD_FAILURE() << conversion << " of " << std::hexfloat << value << ": \"" << actual
                          << "\", snprintf \"" << expected << "\"";
        }
    }
    EXPECT_EQ(failures, 0) << conversion;
}

// Calls `check(batch)` with `samples` values from `next()` (which may
// skip one by returning false), a batch of at most 65536 at a time.
template <class Value, class Next, class Check>
void in_batches(long samples, Next next, Check check) {
    std::vector<Value> batch;
    batch.reserve(1 << 16);
    for (long i = 0; i < samples; ++i) {
        Value value;
        if (next(i, value)) {
            batch.push_back(value);
        }
        if (batch.size() == batch.capacity()) {
            check(batch);
            batch.clear();
        }
    }
    check(batch);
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
        const kovelmar::line_format column = kovelmar::select_line_format(format.digit);
        expect_matches_printf(format.conversion, values,
                              [&](float value) { return ours(column, value); });
    }
}

// The conversions pad themselves to any width from 0 to MAX_PADDED_WIDTH,
// the fixed-point ones by working out the length before writing: widths
// the format table does not use, on the same edge values.
TEST(ValueConversions, EveryWidthMatchesPrintf) {
    struct padded_conversion {
        const char* style;  // printf's conversion after the width
        kovelmar::line_format format;  // its width is the test's
    };
    using kovelmar::value_style;
    const padded_conversion conversions[] = {
        {".0f", {0, 0, value_style::fixed}},   {".1f", {0, 1, value_style::fixed}},
        {".8f", {0, 8, value_style::fixed}},   {".9g", {0, 9, value_style::general}},
        {"g", {0, -1, value_style::general}},
    };
    const std::vector<float> values = edge_values();
    for (const padded_conversion& conversion : conversions) {
        for (int width : {0, 1, 7, 14, kovelmar::MAX_PADDED_WIDTH}) {
            const std::string printf_conversion =
                "%" + std::to_string(width) + conversion.style;
            expect_matches_printf(printf_conversion, values, [&](float value) {
                char text[kovelmar::NUMBER_ROOM];
                return std::string(
                    text, kovelmar::value_converter(conversion.format)(text, value, width));
            });
        }
    }
}

class ValueColumnRandom : public ::testing::TestWithParam<value_format> {};

// Random bit patterns cover every exponent evenly; values on a centimetre
// grid are what elevation models mostly hold.
TEST_P(ValueColumnRandom, MatchesPrintf) {
    const value_format format = GetParam();
    const kovelmar::line_format column = kovelmar::select_line_format(format.digit);
    std::mt19937_64 random(0x6b6f76656c6d6172ULL + static_cast<unsigned char>(format.digit));
    std::uniform_int_distribution<int> centimetres(-100000000, 100000000);
    in_batches<float>(
        sample_count(),
        [&](long i, float& value) {
            if (i % 4 == 3) {
                value = static_cast<float>(centimetres(random) / 100.0);
                return true;
            }
            value = float_from_bits(static_cast<std::uint32_t>(random()));
            return !std::isnan(value);  // NaN is never written
        },
        [&](const std::vector<float>& values) {
            expect_matches_printf(format.conversion, values,
                                  [&](float value) { return ours(column, value); });
        });
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ValueColumnRandom, ::testing::ValuesIn(VALUE_FORMATS),
                         [](const ::testing::TestParamInfo<value_format>& info) {
                             const char digit = info.param.digit;
                             return digit == '-' ? std::string("general")
                                                 : std::string("digit") + digit;
                         });

std::string ours_general(double value) {
    char text[kovelmar::NUMBER_ROOM];
    return std::string(text, kovelmar::format_coordinate(text, value));
}

// Random float bits, kept to finite values.
float random_finite_float(std::mt19937_64& random) {
    for (;;) {
        const float value = float_from_bits(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) {
            return value;
        }
    }
}

// A coordinate as the cell conversion builds one, from a random grid: the
// corner, the cell size and the cell number are random (from bit patterns
// and from the ranges real grids use), x or y alike.
double random_cell_centre(std::mt19937_64& random) {
    const float cell_sizes[] = {0.1f,  0.25f, 0.5f, 1,    2.5f,          10,        12.5f,
                                25,    30,    1000, 1.0f / 3600, 0.000833333f, 80.1494217f};
    std::uniform_real_distribution<double> corner_range(-1e7, 1e7);
    const float corner = random() % 2 == 0 ? random_finite_float(random)
                                           : static_cast<float>(corner_range(random));
    const float cs = random() % 4 == 0 ? random_finite_float(random)
                                       : cell_sizes[random() % (sizeof cell_sizes / sizeof(float))];
    const std::int32_t rows = static_cast<std::int32_t>(random() % 2147483520) + 1;
    const std::int32_t cell = random() % 2 == 0 ? static_cast<std::int32_t>(random() % 100000) + 1
                                                : static_cast<std::int32_t>(random() % rows) + 1;
    return random() % 2 == 0 ? kovelmar::cell_centre_x(cell, cs, corner)
                             : kovelmar::cell_centre_y(cell, rows, cs, corner);
}

void expect_coordinates_match_printf(const std::vector<double>& values) {
    expect_matches_printf("%g", values, ours_general);
}

// The random bit patterns hold NaNs of either sign, compared too: a cell
// size of infinity makes x the difference of two infinities, whose sign is
// the platform's arithmetic's ("-nan" on x86-64, "nan" on AArch64 and
// s390x), and the conversion writes the sign it finds, as printf does.
TEST(CoordinateFormat, RandomDoublesAndCellCentresMatchPrintf) {
    std::mt19937_64 random(20261215);
    in_batches<double>(
        sample_count(),
        [&](long i, double& value) {
            if (i % 2 == 0) {
                value = random_cell_centre(random);
            } else {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            }
            return true;
        },
        expect_coordinates_match_printf);
}

// The classes the fast conversion treats apart: zeros, subnormals, the
// ends of the double range, infinities, the edges of the window of decimal
// exponents it handles (1e-5 to 1e16) and of 2^53, powers of ten and their
// neighbours, and exact ties at every scale.
TEST(CoordinateFormat, EdgeClassesMatchPrintf) {
    std::vector<double> values = {0.0,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(),
                                  123456.5,
                                  123457.5,
                                  999999.5,
                                  9999995.0,
                                  0.000099999949999999,
                                  0.0000099999949999999,
                                  3500000.0,
                                  16777215.5,
                                  9007199254740992.0,  // 2^53
                                  9007199254740993.0,
                                  4503599627370495.5,
                                  0.05000000074505806};
    for (int exponent = -12; exponent <= 20; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300),
                             power * 0.9999995, power * 9.999995}) {
            values.push_back(value);
            values.push_back(std::nextafter(value, 0.0));
            values.push_back(std::nextafter(value, 1e300));
        }
    }
    for (int exponent = -80; exponent <= 70; ++exponent) {
        values.push_back(std::ldexp(1.0, exponent));
    }
    // Exact ties of the seventh digit: below one million, odd multiples of
    // 2^-(scale+1) (scale decimals to the right of the sixth digit) ...
    for (int scale = 0; scale <= 10; ++scale) {
        const double first = std::ceil(std::pow(10.0, 5 - scale) * std::ldexp(1.0, scale + 1));
        for (int step = 0; step < 40; ++step) {
            const double odd = first + 2 * step + (std::fmod(first, 2.0) == 0 ? 1 : 0);
            values.push_back(std::ldexp(odd, -(scale + 1)));
        }
    }
    // ... and above it, whole numbers ending in 5 followed by zeros, alone
    // and with the smallest fraction the double can carry there.
    for (double unit = 10; unit <= 1e10; unit *= 10) {
        for (double digits : {123456.0, 123457.0, 999999.0, 100000.0}) {
            const double tie = digits * unit + unit / 2;
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e300));
        }
    }
    // Doubles nearest to a tie of the seventh digit, and their neighbours:
    // an inexact product with 10^scale would round them onto the tie.
    for (int exponent = -5; exponent <= 16; ++exponent) {
        for (double digits : {100000.0, 123456.0, 123457.0, 500001.0, 999998.0, 999999.0}) {
            const double near_tie = (digits + 0.5) * std::pow(10.0, exponent - 5);
            values.push_back(near_tie);
            values.push_back(std::nextafter(near_tie, 0.0));
            values.push_back(std::nextafter(near_tie, 1e300));
        }
    }
    // Significands that end in just as many zero bits as an exact product
    // with 10^scale needs, and in one or two fewer or more, at every decimal
    // exponent written without an exponent.
    for (int exponent = -5; exponent <= 6; ++exponent) {
        const double base = 1.2345678901234567 * std::pow(10.0, exponent);
        std::uint64_t bits;
        std::memcpy(&bits, &base, sizeof bits);
        for (int low = 0; low <= 26; ++low) {
            const std::uint64_t cleared =
                (bits & ~((std::uint64_t{2} << low) - 1)) | (std::uint64_t{1} << low);
            double value;
            std::memcpy(&value, &cleared, sizeof value);
            values.push_back(value);
        }
    }
    const std::size_t positive = values.size();
    for (std::size_t i = 0; i < positive; ++i) {
        values.push_back(-values[i]);
    }
    expect_coordinates_match_printf(values);
}


// x and y with a fixed number of decimals, 0 to 9: what a grid's centres
// can be (up to the largest float and a half in magnitude), compared with
// snprintf at every precision.
std::string ours_fixed(double value, int decimals) {
    char text[kovelmar::NUMBER_ROOM];
    return std::string(text, kovelmar::format_fixed_coordinate(text, value, decimals));
}

void expect_fixed_coordinates_match_printf(const std::vector<double>& values) {
    for (int decimals = 0; decimals <= kovelmar::MAX_XY_DECIMALS; ++decimals) {
        expect_matches_printf("%." + std::to_string(decimals) + "f", values,
                              [decimals](double value) { return ours_fixed(value, decimals); });
    }
}

// The classes of a fixed-point text: zeros, the smallest and largest
// centres a grid can have, infinities and NaNs, halfway cases at each
// precision (exact binary ties, which round to even, and the doubles next
// to them), carries into a new whole digit, cell sizes that are not binary
// fractions, and the coordinates of projected grids.
// The texts written out, so that the test means something where the C
// library is not the reference (on Windows the comparisons above compare
// std::to_chars with itself): ties to even at exact binary halves, a
// decimal half that is not one in binary, carries into a new digit, signed
// zeros, the smallest and largest centres, infinities.
TEST(FixedCoordinateFormat, ExactTexts) {
    const double largest_centre = static_cast<double>(std::numeric_limits<float>::max()) * 1.5;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {-0.5, 0, "-0"},
        {0.0, 3, "0.000"},
        {-0.0, 1, "-0.0"},
        {5400000.25, 1, "5400000.2"},
        {5400000.75, 1, "5400000.8"},
        {500000.005, 2, "500000.01"},  // the double is a little above the half
        {9.995, 2, "9.99"},            // and this one a little below
        {9.9951, 2, "10.00"},
        {9.9999999999, 9, "10.000000000"},
        {0.05000000074505806, 9, "0.050000001"},
        {123456789.12345679, 9, "123456789.123456791"},
        {1.401298464324817e-45, 9, "0.000000000"},
        {-1.401298464324817e-45, 9, "-0.000000000"},
        {largest_centre, 0, "510423519957793289717556275226775388160"},
        {-largest_centre, 9, "-510423519957793289717556275226775388160.000000000"},
        {inf, 2, "inf"},
        {-inf, 0, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ours_fixed(c.value, c.decimals), c.text)
            << std::hexfloat << c.value << " with " << c.decimals << " decimals";
    }
}

TEST(FixedCoordinateFormat, EdgeClassesMatchPrintfAtEveryPrecision) {
    const double largest_float = std::numeric_limits<float>::max();
    std::vector<double> values = {0.0,
                                  5e-324,
                                  1e-45,
                                  largest_float,
                                  largest_float * 1.5,  // the largest float and its half cell
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.375,
                                  9.5,
                                  99.995,
                                  999999.9999999999,
                                  9999999.995,
                                  0.05000000074505806,  // half of 0.1f
                                  500000.5,
                                  5400000.25,
                                  3500000.0,
                                  16777215.5,
                                  9007199254740993.0,
                                  1e17,
                                  123456789012345678901234567890.0};
    // Exact ties at N decimals, odd multiples of 2^-(N+1) with N up to
    // what a double can hold beside its whole part, and their neighbours.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        for (double whole : {0.0, 1.0, 2.0, 7.0, 500000.0, 5400000.0, 1e9}) {
            for (int odd = 1; odd < 40; odd += 2) {
                const double tie = whole + std::ldexp(static_cast<double>(odd), -(decimals + 1));
                values.push_back(tie);
                values.push_back(std::nextafter(tie, 0.0));
                values.push_back(std::nextafter(tie, 1e300));
            }
        }
    }
    // Decimal halfway texts that are not binary ties (x.xx5 at each
    // precision), nines that carry into the next power of ten, and the
    // powers of ten and two around them.
    for (int exponent = -12; exponent <= 38; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double value : {power, power * 0.5, power * 0.95, power * 0.9999999995,
                             power * 1.0000000005, power * 9.99999999995}) {
            values.push_back(value);
            values.push_back(std::nextafter(value, 0.0));
            values.push_back(std::nextafter(value, 1e300));
        }
    }
    for (int exponent = -60; exponent <= 128; ++exponent) {
        values.push_back(std::ldexp(1.0, exponent));
    }
    // Centres of cell sizes that are not binary fractions.
    for (const float cs : {0.1f, 0.0123456789f, 1.0f / 3600, 0.000833333f, 80.1494217f}) {
        for (const float corner : {0.0f, 1234.56789f, 500000.0f, 5400000.0f, -180.0f}) {
            for (std::int32_t column : {1, 2, 3, 999, 1000, 65535, 1 << 20}) {
                values.push_back(kovelmar::cell_centre_x(column, cs, corner));
                values.push_back(kovelmar::cell_centre_y(column, 1 << 21, cs, corner));
            }
        }
    }
    // No centre is larger than the largest float and its half cell.
    values.erase(std::remove_if(values.begin(), values.end(),
                                [largest_float](double value) {
                                    return std::isfinite(value) &&
                                           value > largest_float * 1.5;
                                }),
                 values.end());
    const std::size_t positive = values.size();
    for (std::size_t i = 0; i < positive; ++i) {
        values.push_back(-values[i]);
    }
    expect_fixed_coordinates_match_printf(values);
}

TEST(FixedCoordinateFormat, RandomDoublesAndCellCentresMatchPrintf) {
    std::mt19937_64 random(20261218);
    // Random bit patterns up to the largest centre (exponents up to 2^128),
    // and cell centres of random grids.
    const double largest_centre = static_cast<double>(std::numeric_limits<float>::max()) * 1.5;
    in_batches<double>(
        sample_count() / 10,
        [&](long i, double& value) {
            if (i % 2 == 0) {
                value = random_cell_centre(random);
            } else {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
            }
            return !(std::fabs(value) > largest_centre);
        },
        expect_fixed_coordinates_match_printf);
}

}  // namespace

// The shared integer steps of the conversions, against plain arithmetic.
// Most of their inputs reach them only through rare floats (a scale of 13
// or more, a remainder of exactly one half with bits below it), so their
// edges are checked here directly.

// Every k of one width of divide_by_pow10, for values below 2^Bits: the
// edges around multiples of 10^k and the top of the range, and random
// values of every size.
template <class Unsigned, int Bits>
void expect_division_exact(int largest_k) {
    const Unsigned top = static_cast<Unsigned>((Unsigned{1} << Bits) - 1);
    for (int k = 1; k <= largest_k; ++k) {
        const auto p = static_cast<Unsigned>(kovelmar::decimal::POW10[k]);
        std::vector<Unsigned> values = {0, 1, top, static_cast<Unsigned>(top - 1)};
        if (top / p != 0) {  // the largest multiple of 10^k in range, and below it
            values.insert(values.end(), {static_cast<Unsigned>(top / p * p),
                                         static_cast<Unsigned>(top / p * p - 1)});
        }
        if (p <= top / 2) {
            values.insert(values.end(), {static_cast<Unsigned>(p - 1), p,
                                         static_cast<Unsigned>(p + 1),
                                         static_cast<Unsigned>(2 * p - 1),
                                         static_cast<Unsigned>(2 * p)});
        }
        std::mt19937_64 random(static_cast<std::uint64_t>(k));
        for (int i = 0; i < 1000; ++i) {
            values.push_back(static_cast<Unsigned>(random() & top));
            values.push_back(static_cast<Unsigned>((random() & top) >> (random() % Bits)));
        }
        for (Unsigned value : values) {
            ASSERT_EQ(kovelmar::decimal::divide_by_pow10(value, k), value / p)
                << value << " / 10^" << k << " in " << Bits + 1 << " bits";
        }
    }
}

TEST(DecimalSteps, DivisionByAPowerOfTenIsExact) {
    expect_division_exact<std::uint64_t, 63>(19);
    expect_division_exact<std::uint32_t, 31>(9);
}

// divide_below for one bound and power: the values next to the largest
// multiples of 10^K below the bound, where a multiplier that is too small
// or too large first shows, every value at the bottom (up to three
// multiples, or 100000), and random values of every size below the bound.
template <std::uint64_t Limit, int K>
void expect_bounded_division_exact() {
    const std::uint64_t p = kovelmar::decimal::POW10[K];
    std::vector<std::uint64_t> values;
    const std::uint64_t bottom = std::min({Limit, 3 * p + 2, std::uint64_t{100000}});
    for (std::uint64_t value = 0; value < bottom; ++value) {
        values.push_back(value);
    }
    const std::uint64_t top_multiple = (Limit - 1) / p * p;
    for (std::uint64_t step = 0; step < 2000 && step * p <= top_multiple; ++step) {
        const std::uint64_t multiple = top_multiple - step * p;
        values.push_back(multiple);
        if (multiple != 0) {
            values.push_back(multiple - 1);
        }
    }
    values.push_back(Limit - 1);
    std::mt19937_64 random(Limit + K);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(random() % Limit);
        values.push_back((random() % Limit) >> (random() % 64));
    }
    for (std::uint64_t value : values) {
        ASSERT_EQ((kovelmar::decimal::divide_below<Limit, K>(value)), value / p)
            << value << " / 10^" << K << " below " << Limit;
    }
}

// The fixed-point products of every precision split into their whole part
// and decimals, on the common path and on the exact one.
template <int... Precision>
void expect_product_splits_exact(std::integer_sequence<int, Precision...>) {
    using kovelmar::decimal::EXACT_PRODUCT_LIMIT;
    using kovelmar::decimal::WHOLE_PART_PRODUCT_LIMIT;
    (expect_bounded_division_exact<WHOLE_PART_PRODUCT_LIMIT<Precision> + 1, Precision>(), ...);
    (expect_bounded_division_exact<EXACT_PRODUCT_LIMIT + 1, Precision>(), ...);
}

// The bounds the conversions divide under: the words of six and of eight
// digits (six: the whole parts, the %g digits, the nine digits' first six),
// the four to six decimals, the nine digits, the fixed-point products; and
// bounds at the edges of the multiplier search (no product fits, the
// largest power).
TEST(DecimalSteps, DivisionBelowABoundIsExact) {
    using kovelmar::decimal::POW10;
    expect_bounded_division_exact<POW10[4], 3>();
    expect_bounded_division_exact<POW10[5], 3>();
    expect_bounded_division_exact<POW10[6], 3>();
    expect_bounded_division_exact<POW10[8], 4>();
    expect_bounded_division_exact<POW10[9], 3>();
    expect_product_splits_exact(std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8>());
    constexpr std::uint64_t widest = std::uint64_t{1} << 63;
    expect_bounded_division_exact<widest, 1>();
    expect_bounded_division_exact<widest, 18>();
    expect_bounded_division_exact<1, 5>();
}

TEST(DecimalSteps, RoundingTiesToEven) {
    struct rounding_case {
        std::uint64_t quotient, remainder, divisor;
        bool rest;
        std::uint64_t expected;
    };
    // Divisor 2^63, the largest the conversions use.
    const std::uint64_t half = std::uint64_t{1} << 62;
    const rounding_case cases[] = {
        {4, 0, 10, false, 4},   {4, 4, 10, false, 4},   {4, 4, 10, true, 4},
        {4, 5, 10, false, 4},   {5, 5, 10, false, 6},   {4, 5, 10, true, 5},
        {4, 6, 10, false, 5},   {5, 9, 10, true, 6},    {0, 1, 2, false, 0},
        {1, 1, 2, false, 2},    {0, 1, 2, true, 1},     {7, 0, 2, true, 7},
        {2, half, 2 * half, false, 2},     {3, half, 2 * half, false, 4},
        {2, half, 2 * half, true, 3},      {2, half - 1, 2 * half, true, 2},
        {2, half + 1, 2 * half, false, 3},
    };
    for (const rounding_case& c : cases) {
        EXPECT_EQ(kovelmar::decimal::round_half_even(c.quotient, c.remainder, c.divisor, c.rest),
                  c.expected)
            << c.quotient << " + (" << c.remainder << (c.rest ? " and more" : "") << ") / "
            << c.divisor;
    }
}
