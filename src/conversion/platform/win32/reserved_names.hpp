#pragma once
// Names that Windows does not treat as plain file names: a device name (NUL, CON, COM1...) opens the
// device in every folder, and a ':' past the drive names a file's alternate data stream. The model's
// files and the outputs are refused such names, so that a conversion never reads from or writes to a
// device or a hidden stream. Windows only.

#include <string>

// Whether `component`, one part of a path (no separator), names a device as Windows reads it: NUL, CON,
// PRN, AUX, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (also with the digits ¹ ² ³), in any case, with any
// extension, trailing dots and spaces ignored.
bool is_device_name(const std::wstring& component);

// Whether `path`, a path as given (absolute or relative, '/' or '\' between its parts), has a part that
// names a device, or a ':' anywhere but in a drive prefix ("C:", "\\?\C:"), which names a stream.
bool names_device_or_stream(const std::wstring& path);
