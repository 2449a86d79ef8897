#pragma once
// Requests from outside to stop the run: SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX; Ctrl-C,
// Ctrl-Break, the console closed, the user logging off or the system shutting down on Windows. One
// implementation per platform (stop_requests_posix.cpp, stop_requests_win32.cpp).

#include "native_handles.hpp"

// Records every stop request for as long as it lives, in place of ending the process at once, so that
// the run can remove what it made before it ends; afterwards a request ends the process again.
class stop_requests_recorded {
public:
    stop_requests_recorded();
    ~stop_requests_recorded();
    stop_requests_recorded(const stop_requests_recorded&) = delete;
    stop_requests_recorded& operator=(const stop_requests_recorded&) = delete;

    // The request that arrived since this object began, or 0. Safe to call from any thread.
    int request() const;
};

// Holds stop requests for as long as it lives; one that arrived meanwhile takes effect when it goes.
class stop_requests_held {
public:
    stop_requests_held();
    ~stop_requests_held();
    stop_requests_held(const stop_requests_held&) = delete;
    stop_requests_held& operator=(const stop_requests_held&) = delete;

private:
    native_signal_mask previous_;
};

// Ends the process as the stop request `request` (as reported by stop_requests_recorded) asks: by that
// signal on POSIX, with the status of an interrupted console program on Windows.
[[noreturn]] void end_as_requested(int request);
