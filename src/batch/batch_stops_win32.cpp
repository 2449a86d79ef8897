#include "batch_stops.hpp"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> requests{0};

// Runs on a thread of its own. The console closing ends the process when the handler returns: it waits
// meanwhile, which the system allows for a few seconds, for the batch to stop its workers and write the
// report.
BOOL WINAPI count_request(DWORD event) {
    ++requests;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ++requests;
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void count_stop_requests() {
    SetConsoleCtrlHandler(count_request, TRUE);
}

int stop_requests() {
    return requests;
}

// As a console program ended by Ctrl-C reports it through a POSIX shell: 128 + SIGINT.
int stopped_status() {
    return 130;
}
