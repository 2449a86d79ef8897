#pragma once

#include "platform/confined_open.hpp"
#include "run_context.hpp"

#include <set>
#include <string>
#include <vector>

// The model file of `run` and every file it references (`uris`, relative to its folder and opened as the
// importer opens them), as file identities: the files no output may replace.
std::set<file_identity> model_file_identities(const run_context& run, const std::vector<std::string>& uris);
