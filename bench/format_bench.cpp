// Micro-benchmarks of each data-line conversion: the formatter against
// snprintf and std::to_chars on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <vector>

#include "decimal/number_format.h"
#include "grid/cell_centre.h"
#include "xyz/line_format.h"
#include "xyz/value_writers.h"

namespace {

// Heights on a centimetre grid, as elevation models mostly hold.
const std::vector<float>& heights() {
    // Built on the first call and shared from then on, so the formatter, snprintf and
    // std::to_chars all convert the same values. The fixed seed repeats them from run to run.
    static const std::vector<float> values = [] {
        std::mt19937 random(7);
        // In hundredths, both ends included: heights from -50.00 to 3000.00.
        std::uniform_int_distribution<int> centimetres(-5000, 300000);
        std::vector<float> v(4096);
        for (float& value : v) {
            // The division is done in double and rounded once to float, so 12345 becomes the float
            // nearest to 123.45.
            value = static_cast<float>(centimetres(random) / 100.0);
        }
        return v;
    }();
    return values;
}

// Cell centres of a UTM-like grid.
const std::vector<double>& coordinates() {
    static const std::vector<double> values = [] {
        std::vector<double> v(4096);
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Cell numbers start at 1, hence i + 1. At a cell size of 25, the 4096 cells span
            // 102400 units from the corner at 432100.
            v[i] = kovelmar::cell_centre_x(static_cast<std::int32_t>(i + 1), 25.0f, 432100.0f);
        }
        return v;
    }();
    return values;
}

// The format and its converter are chosen before the loop, so the timing covers the conversions
// alone.
void value_ours(benchmark::State& state, char digit) {
    const kovelmar::line_format format = kovelmar::select_line_format(digit);
    const kovelmar::float_converter convert = kovelmar::value_converter(format);
    char text[kovelmar::NUMBER_ROOM];
    for (auto _ : state) {
        for (float value : heights()) {
            // DoNotOptimize makes the result count as used; without it the compiler could drop the
            // work being timed.
            benchmark::DoNotOptimize(convert(text, value, format.width));
        }
    }
    // One iteration converts the whole table, so the items are single numbers and the rates of the
    // benchmarks can be compared directly.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(heights().size()));
}

// The conversion string is interpreted anew at each call, and that cost is part of what is
// measured.
void value_snprintf(benchmark::State& state, const char* conversion) {
    char text[128];
    for (auto _ : state) {
        for (float value : heights()) {
            benchmark::DoNotOptimize(
                std::snprintf(text, sizeof text, conversion, static_cast<double>(value)));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(heights().size()));
}

// std::to_chars neither pads nor terminates its text: for 5.25 it writes "5.25" where "%6.2f"
// gives two spaces more and a zero byte.
void value_to_chars(benchmark::State& state, std::chars_format style, int precision) {
    char text[128];
    for (auto _ : state) {
        for (float value : heights()) {
            benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text,
                                                   static_cast<double>(value), style, precision));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(heights().size()));
}

void coordinate_ours(benchmark::State& state) {
    char text[kovelmar::NUMBER_ROOM];
    for (auto _ : state) {
        for (double value : coordinates()) {
            benchmark::DoNotOptimize(kovelmar::format_coordinate(text, value));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(coordinates().size()));
}

void coordinate_snprintf(benchmark::State& state) {
    char text[128];
    for (auto _ : state) {
        for (double value : coordinates()) {
            benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", value));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(coordinates().size()));
}

void coordinate_to_chars(benchmark::State& state) {
    char text[128];
    for (auto _ : state) {
        for (double value : coordinates()) {
            // General style with precision 6 gives the same digits as %g.
            benchmark::DoNotOptimize(
                std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(coordinates().size()));
}

}  // namespace

// The three lines of a case must describe one format: change the digit, the printf conversion and
// the style with its precision together.
BENCHMARK_CAPTURE(value_ours, general, '-');
BENCHMARK_CAPTURE(value_snprintf, general, "%g");
BENCHMARK_CAPTURE(value_to_chars, general, std::chars_format::general, 6);
BENCHMARK_CAPTURE(value_ours, fixed_2, '2');
BENCHMARK_CAPTURE(value_snprintf, fixed_2, "%6.2f");
BENCHMARK_CAPTURE(value_to_chars, fixed_2, std::chars_format::fixed, 2);
// Eight decimals show the float's binary value: 123.45 is written as 123.44999695.
BENCHMARK_CAPTURE(value_ours, fixed_8, '8');
BENCHMARK_CAPTURE(value_snprintf, fixed_8, "%10.8f");
BENCHMARK_CAPTURE(value_to_chars, fixed_8, std::chars_format::fixed, 8);
BENCHMARK_CAPTURE(value_ours, general_9, '9');
BENCHMARK_CAPTURE(value_snprintf, general_9, "%10.9g");
BENCHMARK_CAPTURE(value_to_chars, general_9, std::chars_format::general, 9);
BENCHMARK(coordinate_ours);
BENCHMARK(coordinate_snprintf);
BENCHMARK(coordinate_to_chars);

BENCHMARK_MAIN();
