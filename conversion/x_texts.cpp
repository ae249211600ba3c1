#include "portable/numeric_rules.h"

#include "conversion/x_texts.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "conversion/line_writers.h"
#include "system/memory_pages.h"

namespace kovelmar {
namespace {

// Columns whose x texts one job formats.
constexpr std::int32_t X_TEXT_JOB = 16384;
// A job of x texts: formats those of `count` columns from `first` on.
struct x_text_job final : pipeline_job {
    x_texts* texts = nullptr;
    std::int32_t first = 0;
    std::int32_t count = 0;

    void run() noexcept override { texts->format(first, count); }
};

// A bound on the magnitude of every centre of `count` cells from `corner`
// on: each centre is the corner plus a cell count of at most `count` times
// the cell size, each step rounded to a float, then the half cell. The
// roundings add less than a millionth to the exact sum; a tenth of a
// thousandth more covers them. Not finite (or NaN) when there is none.
double centre_bound(float corner, std::int32_t count, float cs) {
    const double cell = std::fabs(static_cast<double>(cs));
    const double cells = static_cast<double>(std::max(count, std::int32_t{0})) + 1;
    return (std::fabs(static_cast<double>(corner)) + cells * cell) * 1.0001;
}

template <class Text>
std::unique_ptr<Text[]> allocated_texts(std::int32_t columns) {
    const auto count = static_cast<std::size_t>(columns);
    std::unique_ptr<Text[]> texts(new (std::nothrow) Text[count]);
    if (texts) {
        touch_pages(texts.get(), count * sizeof(Text));
    }
    return texts;
}

}  // namespace

bool needs_wide_coordinate_texts(const grid_header& header, int decimals) {
    // A bound that is not finite (or NaN) is no bound: the room of the
    // longest text.
    const std::size_t room =
        std::max(fixed_coordinate_room(centre_bound(header.xll, header.column_count, header.cs),
                                       decimals),
                 fixed_coordinate_room(centre_bound(header.yll, header.row_count, header.cs),
                                       decimals));
    return room >= coordinate_text::SIZE;
}

x_texts::x_texts(const grid_header& header, coordinate_format format, bool wide)
    : centres_(header.cs, header.xll), format_(format), columns_(0) {
    const std::size_t text_size = wide ? sizeof(wide_coordinate_text) : sizeof(coordinate_text);
    const std::int32_t columns = std::min(
        header.column_count, static_cast<std::int32_t>(X_TEXT_BYTES / text_size));
    if (columns < 1) {
        return;
    }
    if (wide) {
        wide_texts_ = allocated_texts<wide_coordinate_text>(columns);
    } else {
        texts_ = allocated_texts<coordinate_text>(columns);
    }
    if (texts_ || wide_texts_) {
        columns_ = columns;
    }
}

// Each text is made on its own, by the coordinates' maker that the lines
// take, and copied into place, so that jobs next to each other do not
// write into each other's texts.
void x_texts::format(std::int32_t first, std::int32_t count) {
    for (std::int32_t column = first; column < first + count; ++column) {
        const auto index = static_cast<std::size_t>(column - 1);
        const double x = centres_(column);
        if (wide_texts_) {
            wide_texts_[index] =
                line_coordinates<fixed_coordinates<wide_coordinate_text>>{format_.decimals}.text(x);
        } else if (format_.decimals != GENERAL_COORDINATES) {
            texts_[index] =
                line_coordinates<fixed_coordinates<coordinate_text>>{format_.decimals}.text(x);
        } else {
            texts_[index] = line_coordinates<general_coordinates>{}.text(x);
        }
    }
}

void format_x_texts(ordered_pipeline& pipeline, x_texts& x) {
    x_text_job jobs[ordered_pipeline::MAX_SLOTS];
    for (std::int32_t first = 1; first <= x.columns() && pipeline.wait_for_free_slot();) {
        x_text_job& job = jobs[pipeline.next_slot()];
        job.texts = &x;
        job.first = first;
        job.count = std::min(X_TEXT_JOB, x.columns() - first + 1);
        first += job.count;
        pipeline.submit(job);
    }
    pipeline.finish_all();
}

}  // namespace kovelmar
