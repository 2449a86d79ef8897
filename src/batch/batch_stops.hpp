#pragma once
// Stop requests to the batch: Ctrl-C, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and the console
// closing on Windows. The first lets the models in hand finish, the second stops them. One implementation
// per platform (batch_stops_posix.cpp, batch_stops_win32.cpp).

// From here on stop requests are counted rather than ending the batch; a pipe whose reader is gone makes
// a write fail rather than ending it.
void count_stop_requests();
// How many stop requests arrived so far.
int stop_requests();
// The exit status that says the batch was stopped by the last request: 128 + its signal number.
int stopped_status();
