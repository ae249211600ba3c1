#include "system/interruption.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>

#include <csignal>
#endif

namespace kovelmar {
namespace {

// The one state a signal handler can reach: which request came first (a
// signal's number, or 1 on Windows), 0 while none has. A handler may only
// touch a lock-free atomic.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch it");

#if defined(_WIN32)

// Runs on a thread of its own. A second Ctrl+C or Ctrl+Break goes on to
// the system's handler, which ends the process. When the console closes
// (or the user logs off) the process ends once this returns, so it waits:
// the run ends first, its last piece written.
BOOL WINAPI note_console_event(DWORD event) {
    int none = 0;
    if (!requested.compare_exchange_strong(none, 1)) {
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
        event == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

#else

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the second signal restores its own action
// and is raised again, to take effect once this returns.
extern "C" void note_signal(int signal_number) {
    int none = 0;
    if (!requested.compare_exchange_strong(none, signal_number)) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
}

#endif

}  // namespace

#if defined(_WIN32)

void note_interruptions() { SetConsoleCtrlHandler(note_console_event, TRUE); }

stop_requests_held::stop_requests_held() : saved_{} {}
stop_requests_held::~stop_requests_held() = default;

int end_as_interrupted(int status) { return status; }

#else


stop_requests_held::stop_requests_held() : saved_{} {
    static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal mask");
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal_number : STOP_SIGNALS) {
        sigaddset(&stops, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &stops, reinterpret_cast<sigset_t*>(saved_));
}

stop_requests_held::~stop_requests_held() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void note_interruptions() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    // Not restarted: a read that waits for a pipe ends (EINTR), and the run
    // stops; a write is asked for again, so that the piece being written
    // goes out whole.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction previous {};
        // A signal the caller had ignored (nohup) stays ignored.
        if (sigaction(signal_number, nullptr, &previous) == 0 &&
            previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

int end_as_interrupted(int status) {
    const int signal_number = requested.load();
    if (signal_number != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return 128 + signal_number;
    }
    return status;
}

#endif

bool interruption_requested() { return requested.load(std::memory_order_relaxed) != 0; }

}  // namespace kovelmar
