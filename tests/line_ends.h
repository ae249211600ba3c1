// The writer ends lines with LINE_END (CR LF on Windows). Tests state
// their expectations with "\n"; this checks that every line of `text` ends
// with LINE_END and gives the text with "\n" line ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/line_end.h"

namespace kovelmar_test {

inline std::string with_lf_line_ends(const std::string& text) {
    const std::string line_end = kovelmar::LINE_END;
    std::string lf;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::size_t line_end_at = end + 1 - line_end.size();
        if (end + 1 < line_end.size() || text.compare(line_end_at, line_end.size(), line_end) != 0) {
            ADD_FAILURE() << "a line does not end with the platform's line end at byte " << end;
            lf.append(text, at, end + 1 - at);
        } else {
            lf.append(text, at, line_end_at - at);
            lf.push_back('\n');
        }
    }
    lf.append(text, at, std::string::npos);
    return lf;
}

}  // namespace kovelmar_test
