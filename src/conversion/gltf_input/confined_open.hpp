#pragma once
// Opening the model's files so that checking where a name leads and opening it are one step: a link or
// folder swapped in between cannot redirect the open.

#include <string>

// Opens `relative` beneath the folder `folder_fd` with `flags` (O_CLOEXEC is added), resolving links and
// ".." segments only as long as they stay beneath that folder; an absolute name, a way out or a /proc
// "magic" link fails. Returns the descriptor, or -1 with errno set (EXDEV for a way out).
int open_beneath(int folder_fd, const std::string& relative, int flags);

// Opens `relative` beneath `folder_fd` for reading and returns it only when it is a regular file; never
// blocks on a FIFO or a device. -1 otherwise.
int open_regular_file_beneath(int folder_fd, const std::string& relative);

// Opens `path` as named (links followed) for reading, only when it is a regular file, without blocking on a
// FIFO or a device. -1 otherwise.
int open_regular_file(const std::string& path);

// Opens the folder of `file` (".", when the name holds no '/') as a handle for open_beneath; -1 on failure.
int open_folder_of(const std::string& file);
