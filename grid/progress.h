// How the conversion reports on a run to whoever runs it: the rows done,
// which run control shows on the console as dots, and tests and fuzzers
// record; and whether to stop. The grid code itself never touches the
// console (run control prints the record-size line).
#pragma once

#include <cstdint>

namespace kovelmar {

class progress_observer {
public:
    // `rows` more grid rows are done (at least one), in file order; a row
    // with no data line counts too.
    virtual void rows_done(std::int64_t rows) = 0;
    // Whether the run is asked to stop: the conversion then stops before
    // the next piece of lines, its output ending with a whole line.
    virtual bool stop_requested() { return false; }

protected:
    ~progress_observer() = default;
};

}  // namespace kovelmar
