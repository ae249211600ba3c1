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
    stop();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ordered_pipeline::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    job_ready_.notify_all();
}

void ordered_pipeline::submit(pipeline_job& job) {
    assert(has_free_slot());
    const std::size_t slot = next_slot();
    if (threads_.empty()) {
        job.run();
        ++submitted_;
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_[slot] = &job;
        done_[slot] = false;
        handed_over_ = ++submitted_;
    }
    job_ready_.notify_one();
}

std::size_t ordered_pipeline::take_oldest() {
    assert(has_pending());
    const std::size_t slot = static_cast<std::size_t>(taken_ % slot_count_);
    if (!threads_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Rather than wait, the caller runs jobs no worker has started.
        while (!done_[slot] && started_ < handed_over_) {
            run_next(lock);
        }
        caller_waits_ = true;
        job_done_.wait(lock, [this, slot] { return done_[slot]; });
        caller_waits_ = false;
    }
    ++taken_;
    return slot;
}

void ordered_pipeline::work_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        job_ready_.wait(lock, [this] { return stopping_ || started_ < handed_over_; });
        if (stopping_) {
            return;
        }
        run_next(lock);
        if (caller_waits_) {
            job_done_.notify_one();
        }
    }
}

void ordered_pipeline::run_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t slot = static_cast<std::size_t>(started_++ % slot_count_);
    pipeline_job& job = *jobs_[slot];
    lock.unlock();
    job.run();
    lock.lock();
    done_[slot] = true;
}

}  // namespace kovelmar
