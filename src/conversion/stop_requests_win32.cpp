#include "stop_requests.hpp"

#include <windows.h>

#include <atomic>

namespace {

// The console's control event that arrived, plus one (Ctrl-C is event 0), or 0.
std::atomic<int> requested{0};
std::atomic<int> recording{0};
std::atomic<int> holding{0};

// Runs on a thread of its own. While the run records or holds requests it only records them, and the run
// ends itself once nothing of its own is left behind. For the console closed, the user logging off and the
// system shutting down, the system ends the process as soon as the handler returns: the handler then waits
// until the run ends the process itself (the system allows it a few seconds).
BOOL WINAPI record_control_event(DWORD event) {
    if (recording.load() == 0 && holding.load() == 0) return FALSE;  // the usual end
    requested.store(static_cast<int>(event) + 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

void install_handler_once() {
    static const bool installed = SetConsoleCtrlHandler(record_control_event, TRUE) != 0;
    (void)installed;
}

}  // namespace

stop_requests_recorded::stop_requests_recorded() {
    install_handler_once();
    requested.store(0);
    recording.fetch_add(1);
}

stop_requests_recorded::~stop_requests_recorded() {
    recording.fetch_sub(1);
}

int stop_requests_recorded::request() const {
    return requested.load();
}

stop_requests_held::stop_requests_held() {
    install_handler_once();
    holding.fetch_add(1);
}

stop_requests_held::~stop_requests_held() {
    if (holding.fetch_sub(1) == 1 && requested.load() != 0) end_as_requested(requested.load());
}

// The status of a console program ended by Ctrl-C, whichever event it was.
void end_as_requested(int) {
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
