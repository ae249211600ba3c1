// The one place with threads: jobs formatted on a pool of workers and
// taken back strictly in the order they were handed out, as an ordered
// parallel compressor does it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kovelmar {

// What a job does with its slot; called on a worker thread, or on the
// caller's thread (when there are no workers, or when it would otherwise
// wait for the oldest job). Must not throw.
class slot_work {
public:
    virtual void run(std::size_t slot) noexcept = 0;

protected:
    ~slot_work() = default;
};

// A fixed ring of `slots` slots, at most MAX_SLOTS. The caller (one thread) fills the next
// slot, submits it, and takes the jobs back oldest first; between submit()
// and take_oldest() the slot belongs to the worker that runs it. Everything
// a job wrote is visible to the caller once take_oldest() has returned its
// slot, and everything the caller wrote before submit() is visible to the
// job.
class ordered_pipeline {
public:
    static constexpr std::size_t MAX_SLOTS = 64;

    // The number of threads the machine runs at once (at least 1).
    static unsigned hardware_threads();

    // Starts up to `workers` threads; fewer when the system gives fewer
    // (none at all: each job runs in submit() on the caller's thread).
    // Never throws.
    ordered_pipeline(std::size_t slots, unsigned workers, slot_work& work) noexcept;
    // Waits for the jobs that are running; jobs not started are dropped.
    ~ordered_pipeline();
    ordered_pipeline(const ordered_pipeline&) = delete;
    ordered_pipeline& operator=(const ordered_pipeline&) = delete;

    // Whether a slot is free for the next job (fewer than `slots` jobs not
    // taken back), and the slot the next job goes into.
    bool has_free_slot() const { return submitted_ - taken_ < slot_count_; }
    std::size_t next_slot() const { return static_cast<std::size_t>(submitted_ % slot_count_); }
    // Hands the job in next_slot() over; needs a free slot.
    void submit();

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
    slot_work& work_;
    // The caller's own counters.
    std::uint64_t submitted_ = 0;
    std::uint64_t taken_ = 0;
    // Shared with the workers, under the mutex.
    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable job_done_;
    std::uint64_t handed_over_ = 0;  // jobs the workers may start
    std::uint64_t started_ = 0;      // jobs a worker has started
    bool done_[MAX_SLOTS] = {};      // per slot: its job is done
    bool stopping_ = false;
    bool caller_waits_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kovelmar
