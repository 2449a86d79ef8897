#pragma once
// How the system names what this program holds, on POSIX. The shared headers use these names only; the
// build picks this header or its Windows twin (platform/win32/native_handles.hpp) by platform.

#include <signal.h>
#include <sys/types.h>

using native_file = int;  // a descriptor
inline constexpr native_file no_native_file = -1;

using native_process = pid_t;
inline constexpr native_process no_native_process = 0;

// The signal mask set aside while stop requests are held.
using native_signal_mask = sigset_t;
