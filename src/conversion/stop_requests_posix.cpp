/*
 * Keeps the last stop signal in one global that the handler writes and `request` reads. Recording
 * swaps the signals' actions, while holding blocks their delivery through the signal mask, so the
 * two work independently.
 */
#include "stop_requests.hpp"
#include "stop_signals_posix.hpp"

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void record_stop_request(int signal_number) {
    stop_requested = signal_number;
}

void handle_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal_number : stop_signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace

stop_requests_recorded::stop_requests_recorded() {
    // Cleared before the handlers go in: the other way round, a signal arriving in between would
    // be erased.
    stop_requested = 0;
    handle_stop_signals(record_stop_request);
}

stop_requests_recorded::~stop_requests_recorded() {
    handle_stop_signals(SIG_DFL);
}

int stop_requests_recorded::request() const {
    return stop_requested;
}

stop_requests_held::stop_requests_held() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal_number : stop_signals) sigaddset(&stop, signal_number);
    sigprocmask(SIG_BLOCK, &stop, &previous_);
}

stop_requests_held::~stop_requests_held() {
    // Puts back the whole earlier mask, so signals that were blocked before this object stay
    // blocked and nested holds end in the right order.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

// Call this once recording has ended: while the recording handler is installed, raise only stores
// the number, and SIGINT (2) would end in status 130 instead.
void end_as_requested(int request) {
    std::raise(request);
    std::_Exit(128 + request);  // only when the signal was ignored by whoever started this process
}
