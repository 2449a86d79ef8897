#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// A file as the file system knows it, whatever names lead to it.
using file_identity = std::pair<dev_t, ino_t>;

// The model file `in_filename` and every file it references (`uris`, relative to its folder and opened
// as the importer opens them), as file identities: the files no output may replace.
std::set<file_identity> model_file_identities(const std::string& in_filename,
                                              const std::vector<std::string>& uris);
