#pragma once
// The signals that ask the run to stop on POSIX: recorded while the library works, held during the commit,
// and left to their default action in the library's process.

#include <signal.h>

inline constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
