/*
 * A signal handler leaves the latest signal and a count in atomics for normal code to read.
 */
#include "batch_stops.hpp"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace {

std::atomic<int> requests{0};
std::atomic<int> last_signal{0};

void count_request(int signal_number) {
    // Stored before the count rises, so whoever sees the new count finds its signal.
    last_signal = signal_number;
    ++requests;
}

}  // namespace

void count_stop_requests() {
    struct sigaction action {};
    // No SA_RESTART: a blocked read can return with EINTR.
    action.sa_handler = count_request;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

int stop_requests() {
    return requests;
}

int stopped_status() {
    // SIGINT (2) gives 130.
    return 128 + last_signal;
}
