#pragma once

#include "native_handles.hpp"

#include <string>

// One output file while it is written: a temporary file in the target's folder, put in place only when
// every file of the conversion was written whole. Where the file system allows it the temporary file has
// no name until the commit (O_TMPFILE on Linux), so that no process killed outright can leave it behind;
// its descriptor travels to the process that commits.
struct staged_file {
    std::string temporary;    // the temporary file's name (given to an unnamed file at the commit)
    std::string target;       // the file to replace: the output name, or the file a link there points to
    bool may_replace = true;  // false when the name was free as it was chosen: whatever took it since stays
    int unnamed_fd = -1;      // the unnamed temporary file, or -1 when the file has its name already
    // The output folder as opened once when the run began, when the target is in it: the temporary file and
    // the target are then reached through it by their last names, so that a folder renamed or replaced
    // meanwhile cannot send the commit elsewhere. Not owned here. None when they are reached by name.
    native_file folder = no_native_file;
};
