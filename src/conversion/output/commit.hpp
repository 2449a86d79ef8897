#pragma once
// Putting the staged output files in place as one set: the flow is shared (commit.cpp), the steps are the
// platform's (commit_system.hpp).

#include "output/staged_file.hpp"

#include <vector>

// Puts every temporary file in place of its target, as one set, after checking that each target can be
// replaced, keeping each replaced file's permissions (on POSIX its mode, and owner and group where allowed;
// on Windows its attributes and access control list), and putting every old file back when a rename
// fails. True when the whole set is in place; false with every target as it was. Stop requests should be
// held meanwhile (stop_requests_held).
//
// On POSIX the targets' folders are locked meanwhile, so that runs writing the same output commit one
// after the other; an existing target is exchanged with its new file (on a file system that cannot
// exchange two names atomically, a file already renamed stays new).
bool commit_staged_files(const std::vector<staged_file>& files);

// Removes the temporary files that are still there (and the old files a commit set aside) and closes the
// unnamed ones.
void discard_staged_files(const std::vector<staged_file>& files);
