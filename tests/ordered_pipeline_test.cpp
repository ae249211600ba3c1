#include "pipeline/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using kovelmar::ordered_pipeline;
using std::chrono::seconds;

// How long a test waits for a job to start or finish before it fails:
// far beyond what any run here needs, so that only a hang reaches it.
constexpr seconds GIVEN_UP{60};

// A flag that one thread raises and others wait for, without polling.
class event {
public:
    void raise() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    // Whether it was raised within GIVEN_UP.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, GIVEN_UP, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// A job that works out a number from its own, after its gate opens when it
// has one, and notes whether, where and how far it ran; finished, it notes
// its number in `back`, marked when its result is not its own (not yet
// made, or another job's).
struct numbered_job final : kovelmar::pipeline_job {
    std::uint64_t number = 0;
    event* gate = nullptr;  // waited for before the result is made
    std::uint64_t result = 0;
    event started;
    bool finished = false;
    std::thread::id thread;
    // Told of every job that has run, when set.
    std::function<void(std::uint64_t)> on_finish;
    std::vector<std::string>* back = nullptr;
    // Whether its finish() hands on (else it stops the pipeline).
    bool go_on = true;
    // When set, finish() holds its result whenever the next job is done;
    // the finish that hands them on puts those held on `back` before its
    // own, each marked when it lost its slot while held (its number or
    // result no longer its own).
    struct held_jobs {
        std::vector<const numbered_job*> jobs;
        std::size_t total = 0;  // held so far
    };
    held_jobs* held = nullptr;
    // When set, the jobs that have run, by number: a next job said to be
    // done must be among them.
    std::vector<std::atomic<bool>>* ran = nullptr;

    void run() noexcept override {
        thread = std::this_thread::get_id();
        started.raise();
        if (gate != nullptr) {
            gate->wait();
        }
        result = number * number + 7;
        finished = true;
        if (ran != nullptr) {
            (*ran)[number] = true;
        }
        if (on_finish) {
            on_finish(number);
        }
    }

    kovelmar::finish_result finish(bool next_done) noexcept override {
        if (next_done && ran != nullptr && !(*ran)[number + 1]) {
            back->push_back(std::to_string(number + 1) + " said done before it ran");
        }
        if (held != nullptr && next_done) {
            held->jobs.push_back(this);
            ++held->total;
            return kovelmar::finish_result::held;
        }
        if (back != nullptr) {
            if (held != nullptr) {
                for (std::size_t k = 0; k < held->jobs.size(); ++k) {
                    const numbered_job& job = *held->jobs[k];
                    const bool kept =
                        job.number + held->jobs.size() - k == number && job.own_result();
                    back->push_back(std::to_string(job.number) + (kept ? "" : " lost its slot"));
                }
                held->jobs.clear();
            }
            back->push_back(std::to_string(number) + (own_result() ? "" : " without its result"));
        }
        return go_on ? kovelmar::finish_result::handed_on : kovelmar::finish_result::stop;
    }

    bool own_result() const { return result == number * number + 7; }
};

// Runs jobs 0 to count - 1, one a slot: the numbers of the jobs in the
// order they were finished (numbered_job::finish). Job `gated_job`, if any, waits
// at a gate: the test sees a worker start it before it hands over the
// next (the caller, which runs the jobs no worker has started, would
// otherwise often run it itself), and opens the gate only once the jobs
// handed over after it while it held its slot are done, so that they are
// all done before it.
// With `held`, every job holds its result while the next one is done.
std::vector<std::string> run_jobs(ordered_pipeline& pipeline, std::size_t slots,
                                  std::uint64_t count, std::uint64_t gated_job = UINT64_MAX,
                                  numbered_job::held_jobs* held = nullptr) {
    std::vector<numbered_job> jobs(slots);
    std::vector<std::atomic<bool>> ran(count + 1);
    std::vector<std::string> back;
    event gate;
    // The jobs after the gated one that share the ring with it.
    const std::uint64_t behind =
        gated_job >= count ? 0 : std::min<std::uint64_t>(slots - 1, count - 1 - gated_job);
    std::mutex behind_mutex;
    std::uint64_t behind_done = 0;
    const auto note_finish = [&](std::uint64_t number) {
        if (number > gated_job && number <= gated_job + behind) {
            const std::lock_guard<std::mutex> lock(behind_mutex);
            if (++behind_done == behind) {
                gate.raise();
            }
        }
    };
    for (std::uint64_t next = 0; next < count && pipeline.wait_for_free_slot(); ++next) {
        numbered_job& job = jobs[pipeline.next_slot()];
        job.~numbered_job();
        new (&job) numbered_job();
        job.number = next;
        job.gate = next == gated_job && behind != 0 ? &gate : nullptr;
        job.on_finish = note_finish;
        job.back = &back;
        job.held = held;
        job.ran = &ran;
        pipeline.submit(job);
        if (job.gate != nullptr) {
            EXPECT_TRUE(job.started.wait()) << "the gated job not started by a worker";
        }
    }
    EXPECT_TRUE(pipeline.finish_all());
    EXPECT_TRUE(pipeline.idle());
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
// once, with its own result, in the order it was handed over; and so it
// does where every job holds its result while the next one is done, to
// hand it on with the next one's: then a held job's slot stays taken (no
// later job is handed over in it) until a job hands them on, and the next
// job is said to be done only when it has run. With one worker held at a
// gate until the caller has run the two jobs behind it, one after the
// other, the first of them is done when the gated one is finished, which
// is then always held.
TEST(OrderedPipeline, JobsComeBackInTheOrderTheyWereHandedOver) {
    const struct {
        const char* name;
        unsigned workers;
        std::size_t slots;
        std::uint64_t count;
        std::uint64_t gated_job;  // the job held until those after it are done
        bool always_held;         // when jobs hold their results
    } cases[] = {
        {"no workers", 0, 1, 50, UINT64_MAX, false},
        {"no workers, a ring of three", 0, 3, 50, UINT64_MAX, false},
        {"one worker", 1, 3, 500, UINT64_MAX, false},
        {"two workers", 2, 4, 500, UINT64_MAX, false},
        {"five workers", 5, 7, 500, UINT64_MAX, false},
        {"fourteen workers", 14, 16, 500, UINT64_MAX, false},
        {"more workers than slots", 3, 2, 500, UINT64_MAX, false},
        {"the first job held, two workers", 2, 4, 50, 0, false},
        {"a job in the middle held, five workers", 5, 7, 50, 20, false},
        {"a job held, one worker", 1, 3, 50, 10, true},
        {"the first job held, one worker", 1, 3, 50, 0, true},
        {"a job held, one worker, a ring of two", 1, 2, 50, 10, false},
    };
    for (const auto& c : cases) {
        for (const bool holding : {false, true}) {
            const std::string context = std::string(c.name) + (holding ? ", holding" : "");
            ordered_pipeline pipeline(c.slots, c.workers);
            EXPECT_EQ(pipeline.workers(), c.workers) << context;
            numbered_job::held_jobs held;
            EXPECT_EQ(run_jobs(pipeline, c.slots, c.count, c.gated_job, holding ? &held : nullptr),
                      numbers_up_to(c.count))
                << context;
            EXPECT_TRUE(held.jobs.empty()) << context << ": results held at the end";
            if (c.workers == 0) {
                EXPECT_EQ(held.total, 0u) << context << ": nothing can be done ahead";
            }
            if (holding && c.always_held) {
                EXPECT_GT(held.total, 0u) << context;
            }
        }
    }
}

// A finish() that says stop ends the pipeline there, whatever the
// workers: no later job is finished, the caller is told at its next wait,
// and so is a job run on the caller's own thread while the pipeline idles.
TEST(OrderedPipeline, FinishThatSaysStopEndsThePipeline) {
    for (const unsigned workers : {0u, 1u, 2u, 5u}) {
        const std::size_t slots = workers + 2;
        // The jobs outlive the pipeline: one started before the stop may
        // still run until the pipeline is destroyed.
        std::vector<numbered_job> jobs(slots);
        std::vector<std::string> back;
        ordered_pipeline pipeline(slots, workers);
        std::uint64_t next = 0;
        for (; next < 100 && pipeline.wait_for_free_slot(); ++next) {
            numbered_job& job = jobs[pipeline.next_slot()];
            job.~numbered_job();
            new (&job) numbered_job();
            job.number = next;
            job.back = &back;
            job.go_on = next != 30;
            if (next % 7 == 0 && pipeline.idle()) {
                pipeline.run_here(job);
            } else {
                pipeline.submit(job);
            }
        }
        EXPECT_FALSE(pipeline.finish_all()) << workers << " workers";
        EXPECT_EQ(back, numbers_up_to(31)) << workers << " workers";
        EXPECT_GE(next, 31u) << workers << " workers";
        EXPECT_LE(next, 31u + slots) << workers << " workers: handed over after the stop";
    }
}

// Once a finish() has stopped it, the pipeline is not idle even with every
// job handed over finished, so that the caller runs nothing of its own,
// and a job handed over is dropped, whatever the workers.
TEST(OrderedPipeline, StoppedPipelineRunsNothingMore) {
    for (const unsigned workers : {0u, 1u, 2u, 5u}) {
        const std::size_t slots = workers + 2;
        std::vector<numbered_job> jobs(slots + 1);
        std::vector<std::string> back;
        {
            ordered_pipeline pipeline(slots, workers);
            for (std::uint64_t next = 0; next < 4; ++next) {
                ASSERT_TRUE(pipeline.wait_for_free_slot()) << workers << " workers";
                numbered_job& job = jobs[next % slots];
                job.~numbered_job();
                new (&job) numbered_job();
                job.number = next;
                job.back = &back;
                job.go_on = next != 3;  // the last one stops the pipeline
                pipeline.submit(job);
            }
            EXPECT_FALSE(pipeline.finish_all()) << workers << " workers";
            EXPECT_FALSE(pipeline.idle()) << workers << " workers: stopped, yet idle";
            EXPECT_FALSE(pipeline.wait_for_free_slot()) << workers << " workers";
            numbered_job& late = jobs[slots];
            late.number = 4;
            late.back = &back;
            pipeline.submit(late);
        }
        EXPECT_FALSE(jobs[slots].finished) << workers << " workers: a job run after the stop";
        EXPECT_EQ(back, numbers_up_to(4)) << workers << " workers";
    }
}

// Destroyed while jobs wait, the pipeline lets the jobs that run finish
// (it joins its threads) and drops those that no worker has started.
TEST(OrderedPipeline, DestroyedWithJobsWaitingDropsThemAndJoins) {
    for (const unsigned workers : {1u, 2u, 5u}) {
        // The first `workers` jobs keep every worker busy, held at a gate,
        // until the pipeline is told to stop. The others wait.
        const std::size_t slots = workers + 3;
        std::vector<numbered_job> jobs(slots);
        event gate;
        {
            ordered_pipeline pipeline(slots, workers);
            ASSERT_EQ(pipeline.workers(), workers);
            for (std::size_t k = 0; k < slots; ++k) {
                jobs[k].number = k;
                jobs[k].gate = k < workers ? &gate : nullptr;
                pipeline.submit(jobs[k]);
            }
            for (std::size_t k = 0; k < workers; ++k) {
                ASSERT_TRUE(jobs[k].started.wait())
                    << workers << " workers: job " << k << " not started";
            }
            // Stopped, the pipeline starts no other job; destroyed, it
            // waits for the held jobs to finish.
            pipeline.stop();
            gate.raise();
        }
        for (std::size_t k = 0; k < slots; ++k) {
            if (k < workers) {
                EXPECT_TRUE(jobs[k].finished)
                    << workers << " workers, job " << k << ": started, not finished";
            } else {
                EXPECT_FALSE(jobs[k].finished)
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
            std::vector<std::string> back;
            job.back = &back;
            pipeline.submit(job);
            EXPECT_TRUE(job.finished) << c.name << ": not run as it was handed over";
            EXPECT_EQ(back, std::vector<std::string>{"0"}) << c.name << ": not finished";
            EXPECT_EQ(job.thread, std::this_thread::get_id()) << c.name;
        }
    }
}

}  // namespace
