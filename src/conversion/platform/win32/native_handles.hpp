#pragma once
// How the system names what this program holds, on Windows. The shared headers use these names only; the
// build picks this header or its POSIX twin (platform/posix/native_handles.hpp) by platform.

using native_file = void*;  // a HANDLE
inline constexpr native_file no_native_file = nullptr;

using native_process = void*;  // a process HANDLE
inline constexpr native_process no_native_process = nullptr;

// Console control events are held by a flag, not a mask: nothing is set aside.
struct native_signal_mask {};
