#pragma once
// What the staged output (staged_output.hpp) asks of the system: one implementation per platform
// (staged_output_linux.cpp, staged_output_win32.cpp). The flow around these is the same everywhere.

#include "output/staged_file.hpp"
#include "platform/confined_open.hpp"

#include <cstddef>
#include <functional>
#include <set>
#include <string>

// The file the output `path` stands for: the file a symbolic link of that name points to, which is
// replaced while the link stays (as editors do), or `path` itself. `folder`: path's folder, opened, or none.
std::string replaced_file(native_file folder, const std::string& path);

// Whether `target`, an output's file with links followed, may be replaced by a new file: it does not
// exist, or it is a regular file that is not one of `kept`. A device, FIFO or socket reached through a link
// would otherwise be replaced by a regular file, and the model's own files lost. `folder`: target's
// folder, opened, or none.
bool may_become_output(native_file folder, const std::string& target, const std::set<file_identity>& kept);

// Makes the temporary file of `file` (its target and folder set), unnamed where the file system allows
// it, sets its name, tells `announce` of it before it gets that name (or, unnamed, as soon as it exists),
// and returns it open for writing; closed when it cannot be made.
opened_file create_temporary_file(staged_file& file, unsigned int index,
                                  const std::function<void(const staged_file&)>& announce);

// Whether anything has the name `path`.
bool name_exists(const char* path);

// Writes all of `size` bytes; false on any error.
bool write_whole(native_file file, const char* bytes, std::size_t size);
// Starts writing the file's data out to the disk without waiting; the sync waits.
void start_writing_out(native_file file);
// Syncs and closes the file; false when either fails.
bool sync_and_close(native_file file);
void close_unsynced(native_file file);
