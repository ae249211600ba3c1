#include "grid/xyz_writer.h"

#include <cassert>
#include <cstring>

namespace kovelmar {
namespace {

// Data-line templates, stored with doubled percent signs and indexed by the
// decimal-places character. Row '9' is general format with nine significant
// digits, not fixed-point.
constexpr const char* LINE_TEMPLATES[] = {
    "%%g\t%%g\t%%6.0f\n",  "%%g\t%%g\t%%6.1f\n", "%%g\t%%g\t%%6.2f\n",
    "%%g\t%%g\t%%6.3f\n",  "%%g\t%%g\t%%6.4f\n", "%%g\t%%g\t%%7.5f\n",
    "%%g\t%%g\t%%8.6f\n",  "%%g\t%%g\t%%9.7f\n", "%%g\t%%g\t%%10.8f\n",
    "%%g\t%%g\t%%10.9g\n",
};
constexpr const char* GENERAL_TEMPLATE = "%%g\t%%g\t%%g\n";

// Turns each "%%" into "%", as one pass of printf with no arguments would.
void expand_template(const char* source, char (&target)[LINE_FORMAT_SIZE]) {
    assert(std::strlen(source) < LINE_FORMAT_SIZE);
    std::size_t out = 0;
    for (const char* p = source; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            ++p;
        }
        target[out++] = *p;
    }
    target[out] = '\0';
}

}  // namespace

line_format select_line_format(char digit) {
    const char* source = (digit >= '0' && digit <= '9') ? LINE_TEMPLATES[digit - '0']
                                                        : GENERAL_TEMPLATE;
    line_format format;
    expand_template(source, format.text);
    return format;
}

bool write_header_block(std::FILE* out, const grid_header& header) {
    // Counts are printed from the floats, rounded by the formatter.
    return std::fprintf(out, "ncols        %.0f\n", static_cast<double>(header.ncols)) >= 0 &&
           std::fprintf(out, "nrows        %.0f\n", static_cast<double>(header.nrows)) >= 0 &&
           std::fprintf(out, "xllcorner    %g\n", static_cast<double>(header.xll)) >= 0 &&
           std::fprintf(out, "yllcorner    %g\n", static_cast<double>(header.yll)) >= 0 &&
           std::fprintf(out, "cellsize     %g\n", static_cast<double>(header.cs)) >= 0 &&
           std::fprintf(out, "nodata_value %g\n", static_cast<double>(header.nodata)) >= 0 &&
           !std::ferror(out);
}

bool write_data_line(std::FILE* out, const line_format& format, double x, double y,
                     double value) {
    return std::fprintf(out, format.text, x, y, value) >= 0;
}

}  // namespace kovelmar
