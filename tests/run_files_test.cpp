#include "app/run_files.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace kovelmar {
namespace {

// The names live in the room made for them up front: names up to the
// bytes asked for, given or typed again and again, fit in it; a longer one
// is refused by the room rather than taken from the heap, where a run at
// its memory limit might not find it.
TEST(RunFiles, NamesLiveInTheRoomMadeForThem) {
    run_files files(300, 40);
    ASSERT_TRUE(files.names_had());
    const std::string input(300, 'i');
    const std::string output(40, 'o');
    for (int answer = 0; answer < 100; ++answer) {
        files.input_name.assign(input.data(), input.size() - 1 - answer % 7);
        files.output_name.assign(output.data(), output.size() - answer % 5);
        files.input_name.push_back('!');
        files.input_name.clear();
    }
    EXPECT_EQ(std::string(files.output_name.c_str()), std::string(36, 'o'));
    EXPECT_THROW(files.output_name.assign(std::string(41, 'o').c_str()), std::bad_alloc);
}

}  // namespace
}  // namespace kovelmar
