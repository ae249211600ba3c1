// A run that is asked to stop (SIGINT, SIGTERM or SIGHUP; on Windows
// Ctrl+C, Ctrl+Break or the console closing) stops at a point of its own
// choosing, where its output ends with a whole line, and then ends as the
// request would have ended it.
#pragma once

#include <cstddef>

namespace kovelmar {

// From now on a request to stop is only noted; a second one ends the
// process at once, as it would have without this.
void note_interruptions();

// Whether a request to stop has come since note_interruptions().
bool interruption_requested();

// While one is alive, the calling thread takes no request to stop, and
// neither does a thread it starts (which keeps that for good): so that the
// requests reach the thread that reads, whose waits for a pipe they end
// (on POSIX systems; elsewhere it does nothing).
class stop_requests_held {
public:
    stop_requests_held();
    ~stop_requests_held();
    stop_requests_held(const stop_requests_held&) = delete;
    stop_requests_held& operator=(const stop_requests_held&) = delete;

private:
    alignas(16) unsigned char saved_[128];  // the thread's signal mask before
};

// Ends the process as the request that came would have ended it: on POSIX
// systems its signal's own action is restored and the signal raised
// again, so the shell sees 128 + its number. Returns the exit status to
// end with where that did not end it (on Windows, always): `status`.
int end_as_interrupted(int status);

}  // namespace kovelmar
