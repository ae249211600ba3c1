// The one place with threads: jobs run on a pool of workers, and are
// finished (their results handed on) strictly in the order they were
// handed over, one at a time, by whichever thread is free when the oldest
// is done. pipeline/ knows nothing of grids: a job is anything that runs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kovelmar {

// What a job's finish() did with its result.
enum class finish_result {
    handed_on,  // handed on, with those held before it: their slots are free
    held,       // kept, to be handed on with the next job's: its slot stays taken
    stop,       // the pipeline stops: no later job is finished
};

// A job of the pipeline. run() makes its result, on a worker thread or on
// the caller's, in any order; finish() hands the result on, in the order
// the jobs were handed over, never two at once, on any thread.
// `next_done` says that the next job has run too and is finished next, on
// the same thread, straight after: only then may finish() hold the result
// (to hand on the results of consecutive jobs at once, in one write, say).
// Neither may throw.
class pipeline_job {
public:
    virtual void run() noexcept = 0;
    virtual finish_result finish(bool /*next_done*/) noexcept {
        return finish_result::handed_on;
    }

protected:
    ~pipeline_job() = default;
};

// A fixed ring of `slots` slots, at most MAX_SLOTS. The caller (one thread)
// hands a job over in the next slot once one is free; the slot is free
// again once its job is finished and its result handed on. Whichever
// thread is free finishes the oldest job as soon as it is done, and the
// jobs done after it, so that
// finishing (writing the file, say) waits for nothing but the jobs, and no
// thread hands a result back to another. A thread that has nothing to do
// sleeps until there is: the workers until a job is handed over, the
// caller until a slot is freed. Everything the caller wrote before
// submit() is visible to the job, and everything the finished jobs wrote
// is visible to the caller once finish_all() has returned (jobs that
// were running when a finish() stopped the pipeline may still run then,
// until the pipeline is destroyed).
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
    // (none at all: each job runs and is finished in submit(), on the
    // caller's thread). Never throws.
    ordered_pipeline(std::size_t slots, unsigned workers,
                     thread_start start = start_thread) noexcept;
    // Waits for the jobs that are running; jobs not started, and those run
    // but not finished, are dropped.
    ~ordered_pipeline();
    ordered_pipeline(const ordered_pipeline&) = delete;
    ordered_pipeline& operator=(const ordered_pipeline&) = delete;

    // The worker threads started so far.
    std::size_t workers() const { return threads_.size(); }

    // Waits until a slot is free for the next job, running or finishing
    // jobs meanwhile; false once the pipeline has stopped.
    bool wait_for_free_slot();
    // The slot the next job goes into.
    std::size_t next_slot() const { return static_cast<std::size_t>(submitted_ % slot_count_); }
    // Hands `job` over in next_slot(), which must be free; once the
    // pipeline has stopped, it is dropped. The job must outlive its finish
    // or the pipeline.
    void submit(pipeline_job& job);

    // Whether every job handed over is finished and the pipeline has not
    // stopped: no other thread is running or finishing a job.
    bool idle();
    // Runs and finishes `job` on the caller's thread, as the job of
    // next_slot(); the pipeline must be idle(). A job handed to a stopped
    // pipeline with submit() is dropped instead.
    void run_here(pipeline_job& job);

    // Waits until every job handed over is finished, running or finishing
    // jobs meanwhile; false when the pipeline has stopped instead.
    bool finish_all();

    // Lets the workers start and finish no further job: those running
    // finish their run, those not started are dropped, and the pipeline
    // takes no more. A thread holding results finishes the job it holds
    // them for, which hands them on.
    void stop();

private:
    void work_loop();
    // Finishes the oldest job and those done after it, if it is done and no
    // other thread is finishing, or else runs one job not started: whether
    // it did either. `lock` holds the mutex before and after, not while a
    // job runs or is finished.
    bool help(std::unique_lock<std::mutex>& lock);
    // The caller's wait until `done` holds, helping meanwhile; false when
    // the pipeline stopped first.
    template <class Done>
    bool wait_as_caller(Done done);

    const std::uint64_t slot_count_;
    // The jobs handed over: changed by the caller alone, under the mutex,
    // so that the caller may read it without.
    std::uint64_t submitted_ = 0;
    // Shared with the workers, under the mutex.
    std::mutex mutex_;
    std::condition_variable work_;        // a job handed over, or an end
    std::condition_variable slot_freed_;  // for the caller: a job finished, or a stop
    std::uint64_t started_ = 0;           // jobs a thread has started
    std::uint64_t finished_ = 0;          // jobs finished, in order
    pipeline_job* jobs_[MAX_SLOTS] = {};  // per slot: its job
    bool done_[MAX_SLOTS] = {};           // per slot: its job has run
    bool finishing_ = false;              // a thread is finishing jobs
    bool stopped_ = false;                // no job to start or finish
    bool ending_ = false;                 // the workers are to return
    bool caller_waits_ = false;
    unsigned waiting_workers_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace kovelmar
