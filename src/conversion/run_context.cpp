/*
 * Starts a run by opening the input's folder, then the input itself.
 */
#include "run_context.hpp"

run_context begin_run(const std::string& in_filename, const std::string& out_filename) {
    return {in_filename, output_names(out_filename), open_folder_of(in_filename),
            open_regular_file(in_filename)};
}
