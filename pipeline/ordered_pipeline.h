// The one place with threads: jobs run on a pool of workers and taken back
// strictly in the order they were handed out, as an ordered parallel
// compressor does it. pipeline/ knows nothing of grids: a job is anything
// that runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kovelmar {

// A job of the pipeline, run on a worker thread or on the caller's thread
// (when there are no workers, or when the caller would otherwise wait for
// the oldest job). Must not throw.
class pipeline_job {
public:
    virtual void run() noexcept = 0;

protected:
    ~pipeline_job() = default;
};

// A fixed ring of `slots` slots, at most MAX_SLOTS. The caller (one thread)
// hands a job over in the next slot, and takes the jobs back oldest first;
// between submit() and take_oldest() the job belongs to the worker that
// runs it. Everything a job wrote is visible to the caller once
// take_oldest() has returned its slot, and everything the caller wrote
// before submit() is visible to the job.
class ordered_pipeline {
public:
    static constexpr std::size_t MAX_SLOTS = 64;

    // Starts one worker thread of `pipeline`. Throws what std::thread
    // throws when the system gives no thread (std::system_error) or no
    // memory for one (std::bad_alloc). The constructor calls it once per
    // worker; a test puts in a start that fails as the system may.
    using thread_start = std::thread (*)(ordered_pipeline& pipeline);
    static std::thread start_thread(ordered_pipeline& pipeline);

    // Starts up to `workers` threads; fewer when the system gives fewer
    // (none at all: each job runs in submit() on the caller's thread).
    // Never throws.
    ordered_pipeline(std::size_t slots, unsigned workers,
                     thread_start start = start_thread) noexcept;
    // Waits for the jobs that are running; jobs not started are dropped.
    ~ordered_pipeline();
    // Lets the workers start no further job: those running finish, those
    // not started are dropped, and the pipeline takes no more.
    void stop();
    ordered_pipeline(const ordered_pipeline&) = delete;
    ordered_pipeline& operator=(const ordered_pipeline&) = delete;

    // The worker threads started so far.
    std::size_t workers() const { return threads_.size(); }

    // Whether a slot is free for the next job (fewer than `slots` jobs not
    // taken back), and the slot the next job goes into.
    bool has_free_slot() const { return submitted_ - taken_ < slot_count_; }
    std::size_t next_slot() const { return static_cast<std::size_t>(submitted_ % slot_count_); }
    // Hands `job` over in next_slot(); needs a free slot. The job must
    // outlive its slot's take_oldest() or the pipeline.
    void submit(pipeline_job& job);

    // Whether a job is handed over and not taken back.
    bool has_pending() const { return taken_ < submitted_; }
    // Waits until the oldest job not taken back is done and returns its
    // slot; the slot is the caller's until it submits a job into it again.
    // While it waits, the caller runs jobs that no worker has started.
    std::size_t take_oldest();

private:
    void work_loop();
    // Runs the next job no one has started; `lock` holds the mutex before
    // and after, not while the job runs.
    void run_next(std::unique_lock<std::mutex>& lock);

    const std::uint64_t slot_count_;
    // The caller's own counters.
    std::uint64_t submitted_ = 0;
    std::uint64_t taken_ = 0;
    // Shared with the workers, under the mutex.
    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable job_done_;
    std::uint64_t handed_over_ = 0;       // jobs the workers may start
    std::uint64_t started_ = 0;           // jobs a worker has started
    pipeline_job* jobs_[MAX_SLOTS] = {};  // per slot: its job
    bool done_[MAX_SLOTS] = {};           // per slot: its job is done
    bool stopping_ = false;
    bool caller_waits_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kovelmar
