#include "pipeline/ordered_pipeline.h"

#include <cassert>
#include <exception>

namespace kovelmar {

std::thread ordered_pipeline::start_thread(ordered_pipeline& pipeline) {
    return std::thread(&ordered_pipeline::work_loop, &pipeline);
}

ordered_pipeline::ordered_pipeline(std::size_t slots, unsigned workers,
                                   thread_start start) noexcept
    : slot_count_(slots) {
    assert(slots >= 1 && slots <= MAX_SLOTS);
    try {
        threads_.reserve(workers);
        for (unsigned k = 0; k < workers; ++k) {
            threads_.push_back(start(*this));
        }
    } catch (const std::exception&) {
        // No thread to be had (std::system_error) or no memory for one
        // (std::bad_alloc): the threads started so far do the work, or,
        // with none, the caller's thread.
    }
}

ordered_pipeline::~ordered_pipeline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        ending_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ordered_pipeline::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    work_.notify_all();
    slot_freed_.notify_all();
}

bool ordered_pipeline::wait_for_free_slot() {
    return wait_as_caller([this] { return submitted_ - finished_ < slot_count_; });
}

void ordered_pipeline::submit(pipeline_job& job) {
    if (threads_.empty()) {
        // No worker: the job runs and is finished here, unless the
        // pipeline has stopped.
        if (idle()) {
            run_here(job);
        }
        return;
    }
    const std::size_t slot = next_slot();
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        assert(submitted_ - finished_ < slot_count_);
        jobs_[slot] = &job;
        done_[slot] = false;
        ++submitted_;
        wake = waiting_workers_ != 0;
    }
    if (wake) {
        work_.notify_one();
    }
}

bool ordered_pipeline::idle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !stopped_ && finished_ == submitted_;
}

void ordered_pipeline::run_here(pipeline_job& job) {
    // No other thread touches a job or a slot while every job handed over
    // is finished and nothing has stopped the pipeline: this one runs and
    // finishes as the next, unseen by them.
    job.run();
    const bool go_on = job.finish();
    const std::lock_guard<std::mutex> lock(mutex_);
    assert(!stopped_ && finished_ == submitted_);
    started_ = finished_ = ++submitted_;
    stopped_ = !go_on;
}

bool ordered_pipeline::finish_all() {
    return wait_as_caller([this] { return finished_ == submitted_; });
}

template <class Done>
bool ordered_pipeline::wait_as_caller(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (!help(lock)) {
            caller_waits_ = true;
            slot_freed_.wait(lock);
            caller_waits_ = false;
        }
    }
}

void ordered_pipeline::work_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (!help(lock)) {
            ++waiting_workers_;
            work_.wait(lock);
            --waiting_workers_;
        }
    }
}

bool ordered_pipeline::help(std::unique_lock<std::mutex>& lock) {
    if (stopped_) {
        return false;
    }
    if (!finishing_ && finished_ < submitted_ && done_[finished_ % slot_count_]) {
        // The oldest job is done: it and the jobs done after it are
        // finished here, in order, while the others run theirs.
        finishing_ = true;
        do {
            const auto slot = static_cast<std::size_t>(finished_ % slot_count_);
            pipeline_job& job = *jobs_[slot];
            lock.unlock();
            const bool go_on = job.finish();
            lock.lock();
            done_[slot] = false;
            ++finished_;
            if (!go_on) {
                stopped_ = true;
            }
            if (caller_waits_) {
                slot_freed_.notify_one();
            }
        } while (!stopped_ && finished_ < submitted_ && done_[finished_ % slot_count_]);
        finishing_ = false;
        if (stopped_) {
            work_.notify_all();
        }
        return true;
    }
    if (started_ < submitted_) {
        const auto slot = static_cast<std::size_t>(started_++ % slot_count_);
        pipeline_job& job = *jobs_[slot];
        lock.unlock();
        job.run();
        lock.lock();
        done_[slot] = true;
        return true;
    }
    return false;
}

}  // namespace kovelmar
