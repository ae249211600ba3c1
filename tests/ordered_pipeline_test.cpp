#include "pipeline/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using kovelmar::ordered_pipeline;
using std::chrono::milliseconds;

// A job that works out a number from its own, after a pause when told to,
// and notes whether, where and how far it ran.
struct numbered_job final : kovelmar::pipeline_job {
    std::uint64_t number = 0;
    milliseconds pause{0};
    std::uint64_t result = 0;
    std::atomic<bool> started{false};  // watched by the test while the job runs
    bool finished = false;
    std::thread::id thread;

    void run() noexcept override {
        started = true;
        thread = std::this_thread::get_id();
        std::this_thread::sleep_for(pause);
        result = number * number + 7;
        finished = true;
    }
};

// Runs jobs 0 to count - 1, one a slot, job `long_job` with a pause: what
// came back, in the order take_oldest() gave it, each job's number, marked
// when its result was not its own (not yet made, or another job's). The
// long job is given time to be started by a worker: the caller, which runs
// the jobs no worker has started, would otherwise often run it itself, and
// later jobs would never be done before it.
std::vector<std::string> run_jobs(ordered_pipeline& pipeline, std::size_t slots,
                                  std::uint64_t count, std::uint64_t long_job = UINT64_MAX,
                                  milliseconds pause = milliseconds(0)) {
    std::vector<numbered_job> jobs(slots);
    std::vector<std::string> back;
    for (std::uint64_t next = 0; next < count || pipeline.has_pending();) {
        if (next < count && pipeline.has_free_slot()) {
            numbered_job& job = jobs[pipeline.next_slot()];
            job.number = next;
            job.pause = next == long_job ? pause : milliseconds(0);
            job.result = 0;
            ++next;
            pipeline.submit(job);
            if (job.pause.count() != 0) {
                std::this_thread::sleep_for(milliseconds(20));
            }
        } else {
            const numbered_job& job = jobs[pipeline.take_oldest()];
            const bool own = job.result == job.number * job.number + 7;
            back.push_back(std::to_string(job.number) + (own ? "" : " without its result"));
        }
    }
    return back;
}

std::vector<std::string> numbers_up_to(std::uint64_t count) {
    std::vector<std::string> numbers;
    for (std::uint64_t number = 0; number < count; ++number) {
        numbers.push_back(std::to_string(number));
    }
    return numbers;
}

// Whatever the workers and however long a job takes, every job comes back
// once, with its own result, in the order it was handed over.
TEST(OrderedPipeline, JobsComeBackInTheOrderTheyWereHandedOver) {
    const struct {
        const char* name;
        unsigned workers;
        std::size_t slots;
        std::uint64_t count;
        std::uint64_t long_job;  // the job that pauses, if any
    } cases[] = {
        {"no workers", 0, 1, 50, UINT64_MAX},
        {"no workers, a ring of three", 0, 3, 50, UINT64_MAX},
        {"one worker", 1, 3, 500, UINT64_MAX},
        {"two workers", 2, 4, 500, UINT64_MAX},
        {"five workers", 5, 7, 500, UINT64_MAX},
        {"more workers than slots", 3, 2, 500, UINT64_MAX},
        {"the first job long, two workers", 2, 4, 50, 0},
        {"a job in the middle long, five workers", 5, 7, 50, 20},
        {"a job long, one worker", 1, 3, 50, 10},
    };
    for (const auto& c : cases) {
        ordered_pipeline pipeline(c.slots, c.workers);
        EXPECT_EQ(pipeline.workers(), c.workers) << c.name;
        EXPECT_EQ(run_jobs(pipeline, c.slots, c.count, c.long_job, milliseconds(100)),
                  numbers_up_to(c.count))
            << c.name;
    }
}

// Destroyed while jobs wait, the pipeline lets the jobs that run finish
// (it joins its threads) and drops those that no worker has started.
TEST(OrderedPipeline, DestroyedWithJobsWaitingDropsThemAndJoins) {
    for (const unsigned workers : {1u, 2u, 5u}) {
        // The first `workers` jobs keep every worker busy while the
        // pipeline is destroyed: it goes once they have all started. The
        // others wait.
        const std::size_t slots = workers + 3;
        std::vector<numbered_job> jobs(slots);
        {
            ordered_pipeline pipeline(slots, workers);
            ASSERT_EQ(pipeline.workers(), workers);
            for (std::size_t k = 0; k < slots; ++k) {
                jobs[k].number = k;
                jobs[k].pause = k < workers ? milliseconds(300) : milliseconds(0);
                pipeline.submit(jobs[k]);
            }
            const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (std::size_t k = 0; k < workers; ++k) {
                while (!jobs[k].started && std::chrono::steady_clock::now() < given_up) {
                    std::this_thread::sleep_for(milliseconds(1));
                }
                ASSERT_TRUE(jobs[k].started) << workers << " workers: job " << k
                                             << " not started in 30 s";
            }
        }
        for (std::size_t k = 0; k < slots; ++k) {
            if (k < workers) {
                EXPECT_TRUE(jobs[k].finished)
                    << workers << " workers, job " << k << ": started, not finished";
            } else {
                EXPECT_FALSE(jobs[k].started)
                    << workers << " workers, job " << k << ": not dropped";
            }
        }
    }
}

// Thread starts that fail as the system's may, once `Started` threads run.
template <std::size_t Started>
std::thread no_thread_after(ordered_pipeline& pipeline) {
    if (pipeline.workers() >= Started) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return ordered_pipeline::start_thread(pipeline);
}
template <std::size_t Started>
std::thread no_memory_after(ordered_pipeline& pipeline) {
    if (pipeline.workers() >= Started) {
        throw std::bad_alloc();
    }
    return ordered_pipeline::start_thread(pipeline);
}

// When the system gives fewer threads than asked for, the pipeline runs on
// those it has, and with none on the caller's thread, each job as it is
// handed over.
TEST(OrderedPipeline, ThreadsThatCannotBeStartedLeaveFewerWorkersOrTheCaller) {
    const struct {
        const char* name;
        ordered_pipeline::thread_start start;
        unsigned asked;
        std::size_t started;
    } cases[] = {
        {"no thread at all", no_thread_after<0>, 3, 0},
        {"no memory for a thread", no_memory_after<0>, 2, 0},
        {"one thread of three", no_thread_after<1>, 3, 1},
        {"no memory for the third thread", no_memory_after<2>, 5, 2},
    };
    for (const auto& c : cases) {
        const std::size_t slots = c.asked + 2;
        ordered_pipeline pipeline(slots, c.asked, c.start);
        EXPECT_EQ(pipeline.workers(), c.started) << c.name;
        EXPECT_EQ(run_jobs(pipeline, slots, 200), numbers_up_to(200)) << c.name;
        if (pipeline.workers() == 0) {
            numbered_job job;
            pipeline.submit(job);
            EXPECT_TRUE(job.finished) << c.name << ": not run as it was handed over";
            EXPECT_EQ(job.thread, std::this_thread::get_id()) << c.name;
            pipeline.take_oldest();
        }
    }
}

}  // namespace
