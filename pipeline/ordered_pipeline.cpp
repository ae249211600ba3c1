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
    const finish_result finished = job.finish(false);
    const std::lock_guard<std::mutex> lock(mutex_);
    assert(!stopped_ && finished_ == submitted_ && finished != finish_result::held);
    started_ = finished_ = ++submitted_;
    stopped_ = finished == finish_result::stop;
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
        // finished here, in order, while the others run theirs. Only this
        // thread clears a slot's done_, so a next job seen done stays done.
        finishing_ = true;
        std::uint64_t held = 0;  // results held, from the oldest on
        do {
            const std::uint64_t next = finished_ + held + 1;
            const bool next_done = next < submitted_ && done_[next % slot_count_];
            pipeline_job& job = *jobs_[(next - 1) % slot_count_];
            lock.unlock();
            const finish_result finished = job.finish(next_done);
            lock.lock();
            assert(finished != finish_result::held || next_done);
            if (finished == finish_result::held) {
                ++held;
                continue;
            }
            // The slots of those held are freed with the job's own.
            for (const std::uint64_t end = finished_ + held + 1; finished_ != end;) {
                done_[finished_++ % slot_count_] = false;
            }
            held = 0;
            if (finished == finish_result::stop) {
                stopped_ = true;
            }
            if (caller_waits_) {
                slot_freed_.notify_one();
            }
        } while (held != 0 ||
                 (!stopped_ && finished_ < submitted_ && done_[finished_ % slot_count_]));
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
