#include "system/numeric_rules.h"

#include "conversion/x_texts.h"

#include <algorithm>
#include <new>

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

}  // namespace

x_texts::x_texts(const grid_header& header)
    : centres_(header.cs, header.xll), columns_(std::min(header.column_count, X_TEXT_COLUMNS)) {
    if (columns_ < 1) {
        columns_ = 0;
        return;
    }
    const auto allocated = static_cast<std::size_t>(columns_);
    texts_.reset(new (std::nothrow) coordinate_text[allocated]);
    if (!texts_) {
        columns_ = 0;
        return;
    }
    touch_pages(texts_.get(), allocated * sizeof(coordinate_text));
}

// Each text is made on its own and copied into place, so that jobs next to
// each other do not write into each other's texts.
void x_texts::format(std::int32_t first, std::int32_t count) {
    for (std::int32_t column = first; column < first + count; ++column) {
        texts_[static_cast<std::size_t>(column - 1)] = make_coordinate_text(centres_(column));
    }
}

void format_x_texts(ordered_pipeline& pipeline, x_texts& x) {
    x_text_job jobs[ordered_pipeline::MAX_SLOTS];
    for (std::int32_t first = 1; first <= x.columns() || pipeline.has_pending();) {
        if (first <= x.columns() && pipeline.has_free_slot()) {
            x_text_job& job = jobs[pipeline.next_slot()];
            job.texts = &x;
            job.first = first;
            job.count = std::min(X_TEXT_JOB, x.columns() - first + 1);
            first += job.count;
            pipeline.submit(job);
        } else {
            pipeline.take_oldest();
        }
    }
}

}  // namespace kovelmar
