#include "system/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#endif

#include "open_files.h"
#include "test_files.h"

namespace {

using kovelmar_test::open_for_reading;
using kovelmar_test::open_for_writing;
using kovelmar_test::read_file;
using kovelmar_test::scratch_dir;
using kovelmar_test::write_file;

// Bytes that differ from their neighbours, so that a read at a wrong
// offset shows.
std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

// Reads at offsets, from several threads at once, each its own offsets:
// every read gets the bytes at its offset, fewer at the end of the file,
// none past it, and none of them is a failure.
TEST(File, ReadsAtOffsetsOnSeveralThreadsAtOnce) {
    scratch_dir dir;
    constexpr std::size_t SIZE = 3 * 65536 + 17;
    const std::string bytes = patterned_bytes(SIZE);
    write_file(dir / "data.bin", bytes);
    const kovelmar::file in = open_for_reading(dir / "data.bin");
    const struct {
        std::uint64_t offset;
        std::size_t size;
    } reads[] = {
        {0, 1},          {0, 65536},       {1, 4093},           {65535, 2},
        {131072, 65536}, {SIZE - 5, 5},    {SIZE - 5, 100},     {SIZE, 10},
        {SIZE + 1000, 1}, {7, SIZE - 7},   {std::uint64_t{1} << 33, 3},
    };
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 50;
    std::atomic<int> wrong{0};
    std::vector<std::string> failures(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> got(SIZE + 100);
            for (int round = 0; round < ROUNDS; ++round) {
                // Each thread takes the reads in an order of its own.
                const std::size_t count = sizeof reads / sizeof reads[0];
                const auto& r = reads[(static_cast<std::size_t>(round) * (t + 1) + t) % count];
                bool failed = true;
                const std::size_t done = in.read_at(r.offset, got.data(), r.size, failed);
                const std::size_t expected_size =
                    r.offset >= SIZE ? 0 : std::min<std::uint64_t>(r.size, SIZE - r.offset);
                const bool right =
                    !failed && done == expected_size &&
                    (done == 0 || bytes.compare(static_cast<std::size_t>(r.offset), done,
                                                got.data(), done) == 0);
                if (!right && wrong.fetch_add(1) == 0) {
                    failures[static_cast<std::size_t>(t)] =
                        "offset " + std::to_string(r.offset) + ", " + std::to_string(r.size) +
                        " bytes: got " + std::to_string(done) + (failed ? ", failed" : "");
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (const std::string& failure : failures) {
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

// Whole writes, the size of the regular file they make, and cutting it
// back by bytes before its position; a cut of more than is there is
// refused and leaves the file as it was.
TEST(File, WritesWholeAndCutsBack) {
    scratch_dir dir;
    kovelmar::file out = open_for_writing(dir / "out.txt");
    const std::string text = "abc\ndef\ngh";
    const kovelmar::byte_span span{text.data(), text.size()};
    const kovelmar::write_outcome outcome = out.write(&span, 1);
    EXPECT_EQ(outcome.written, text.size());
    EXPECT_EQ(outcome.error, 0);
    ASSERT_TRUE(out.regular_size().has_value());
    EXPECT_EQ(*out.regular_size(), text.size());
    EXPECT_EQ(out.position(), std::optional<std::uint64_t>(text.size()));
    EXPECT_TRUE(out.cut_back(2));
    EXPECT_EQ(read_file(dir / "out.txt"), "abc\ndef\n");
    EXPECT_FALSE(out.cut_back(11)) << "more than the file holds";
    EXPECT_EQ(read_file(dir / "out.txt"), "abc\ndef\n");
    EXPECT_TRUE(out.close());
    EXPECT_FALSE(out.is_open());
    EXPECT_TRUE(out.close()) << "a closed file closes again without an error";
}

// Spans written together land in the file one after the other, whatever
// their sizes and however many there are (more than one call of the
// system takes, empty ones among them).
TEST(File, SpansWrittenTogetherLandInOrder) {
    const struct {
        const char* name;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"none", {}},
        {"one empty span", {0}},
        {"one byte", {1}},
        {"empty spans around bytes", {0, 3, 0, 0, 5, 0}},
        {"spans of a piece's size", {170001, 169999, 1, 170000}},
        {"more spans than one call takes", std::vector<std::size_t>(40, 4099)},
        {"many small spans and empty ones", {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9,
                                             0, 10, 0, 11, 0, 12}},
    };
    for (const auto& c : cases) {
        std::size_t total = 0;
        for (const std::size_t size : c.sizes) {
            total += size;
        }
        const std::string bytes = patterned_bytes(total);
        std::vector<kovelmar::byte_span> spans;
        std::size_t at = 0;
        for (const std::size_t size : c.sizes) {
            spans.push_back({bytes.data() + at, size});
            at += size;
        }
        scratch_dir dir;
        kovelmar::file out = open_for_writing(dir / "out.txt");
        const kovelmar::write_outcome outcome = out.write(spans.data(), spans.size());
        EXPECT_EQ(outcome.written, total) << c.name;
        EXPECT_EQ(outcome.error, 0) << c.name;
        EXPECT_TRUE(out.close()) << c.name;
        EXPECT_TRUE(read_file(dir / "out.txt") == bytes) << c.name << ": the bytes differ";
    }
}

#if !defined(_WIN32)
// The bytes waiting in the pipe whose reading end is `descriptor`.
int waiting_in_pipe(int descriptor) {
    int count = 0;
    return ioctl(descriptor, FIONREAD, &count) == 0 ? count : -1;
}

// A pipe that hands its bytes over in small pieces, each only once the one
// before has been read (the writer waits for the pipe to be empty), so that
// nearly every read of the system returns less than it was asked for: the
// reads of the file are exact all the same, each of the bytes asked for and
// never one more, and a read that meets the end gives what came.
TEST(File, ExactReadsFromAPipeThatDeliversSmallPieces) {
    const struct {
        const char* name;
        std::vector<std::size_t> pieces;  // as the writer hands them over, in turn
        std::vector<std::size_t> reads;   // as the file is asked for them
        std::size_t total;                // bytes written, then the pipe ends
    } cases[] = {
        {"pieces of 1 to 7 bytes, reads larger than them", {1, 3, 7, 2}, {5, 1, 60, 13}, 100},
        {"pieces larger than the reads", {50, 33}, {7, 1, 4, 20, 3}, 200},
        {"a read of a piece of every size", {1, 2, 3, 4, 5, 6}, {21, 21, 21}, 80},
        {"the end within the last read", {3, 5}, {10, 10, 100}, 50},
    };
    for (const auto& c : cases) {
        const std::string bytes = patterned_bytes(c.total);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0) << c.name;
        kovelmar::file in(ends[0]);
        std::thread writer([&] {
            std::size_t at = 0;
            for (std::size_t k = 0; at < bytes.size(); ++k) {
                const std::size_t size = std::min(c.pieces[k % c.pieces.size()], bytes.size() - at);
                if (write(ends[1], bytes.data() + at, size) != static_cast<ssize_t>(size)) {
                    break;
                }
                at += size;
                // The next piece once this one has been read: the condition
                // a pipe offers, with nothing to wait on but its count.
                while (waiting_in_pipe(ends[0]) > 0) {
                    std::this_thread::yield();
                }
            }
            close(ends[1]);
        });
        std::string got;
        std::size_t expected_at = 0;
        for (const std::size_t size : c.reads) {
            std::vector<char> chunk(size);
            bool failed = true;
            const std::size_t done = in.read(chunk.data(), size, failed);
            const std::size_t expected = std::min(size, c.total - expected_at);
            EXPECT_FALSE(failed) << c.name;
            EXPECT_EQ(done, expected) << c.name << ": a read of " << size;
            got.append(chunk.data(), done);
            expected_at += expected;
        }
        // What was not asked for stays in the pipe.
        std::string left;
        char rest[256];
        bool failed = false;
        for (std::size_t count; (count = in.read(rest, sizeof rest, failed)) != 0;) {
            left.append(rest, count);
        }
        writer.join();
        EXPECT_TRUE(got == bytes.substr(0, got.size())) << c.name << ": the bytes differ";
        EXPECT_TRUE(got + left == bytes) << c.name << ": bytes were lost or added";
    }
}

#if defined(__linux__)
extern "C" void cut_write_short(int) {}

// A gathered write that a signal cuts short (a write to a full pipe that
// has taken some bytes returns with them) goes on from the byte where it
// stopped, in whichever span that is: the reader gets every byte of the
// spans once, in order. The pipe is read in odd pieces, and each time it
// is full the writing thread is signalled.
TEST(File, GatheredWriteCutShortGoesOnWhereItStopped) {
    struct sigaction interrupting {};
    interrupting.sa_handler = cut_write_short;  // no SA_RESTART: the write returns
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &before), 0);
    const std::string bytes = patterned_bytes(600000);
    const std::size_t sizes[] = {100000, 0, 70001, 1, 229998, 200000};
    std::vector<kovelmar::byte_span> spans;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        spans.push_back({bytes.data() + at, size});
        at += size;
    }
    ASSERT_EQ(at, bytes.size());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    kovelmar::file in(ends[0]);
    kovelmar::file out(ends[1]);
    const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
    constexpr int PAGE = 4096;
    ASSERT_GT(capacity, PAGE);
    kovelmar::write_outcome outcome;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        outcome = out.write(spans.data(), spans.size());
        done = true;
    });
    std::string got;
    int signals = 0;
    while (got.size() < bytes.size()) {
        // Full (every page of the pipe taken, the first one partly read):
        // the writer waits in its write, which the signal cuts short.
        while (!done && waiting_in_pipe(ends[0]) <= capacity - PAGE) {
            std::this_thread::yield();
        }
        if (!done) {
            pthread_kill(writer.native_handle(), SIGUSR1);
            ++signals;
        }
        char chunk[30011];
        bool failed = false;
        const std::size_t count = in.read(chunk, std::min(sizeof chunk, bytes.size() - got.size()),
                                          failed);
        ASSERT_FALSE(failed);
        ASSERT_NE(count, 0u);
        got.append(chunk, count);
    }
    writer.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(outcome.written, bytes.size());
    EXPECT_EQ(outcome.error, 0);
    EXPECT_GT(signals, 3);
    EXPECT_TRUE(got == bytes) << "bytes were lost, added or moved";
}
#endif

// Only a regular file has a size and a position, and is read at offsets:
// a pipe has neither, and is read in order.
TEST(File, APipeHasNoRegularSizeNorPosition) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const kovelmar::file in(ends[0]);
    const kovelmar::file out(ends[1]);
    EXPECT_FALSE(in.regular_size().has_value());
    EXPECT_FALSE(out.regular_size().has_value());
    EXPECT_FALSE(in.position().has_value());
    EXPECT_FALSE(in.reads_at_offsets_side_by_side());
}
#endif

}  // namespace
