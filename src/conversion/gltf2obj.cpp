#include "gltf2obj.hpp"

#include "isolation/isolated_run.hpp"
#include "messages.hpp"
#include "name_checks.hpp"
#include "output/commit.hpp"
#include "pipeline.hpp"
#include "run_context.hpp"
#include "stop_requests.hpp"

#include <iostream>

namespace {

conversion_outcome report(std::ostream& out, const char* line, conversion_outcome outcome) {
    out << line << std::endl;
    return outcome;
}

// What a batch reports a conversion wrote: each committed file under the name it now has.
std::vector<std::string> written_files(const std::vector<staged_file>& files, conversion_outcome outcome) {
    std::vector<std::string> written;
    if (outcome != conversion_outcome::converted) return written;
    for (const staged_file& file : files) written.push_back(file.target);
    return written;
}

}  // namespace

conversion_run convert(const std::string& in_filename, const std::string& out_filename,
                       std::chrono::seconds time_limit, std::ostream& result_line) {
    if (const char* rejection = file_name_rejection(in_filename, out_filename))
        return {report(result_line, rejection, conversion_outcome::name_rejected), false, {}};

    const run_context context = begin_run(in_filename, out_filename);
    const library_run run =
        run_isolated([&context](const library_progress& progress) { return run_pipeline(context, progress); },
                     context, time_limit);
    if (run.interrupted_by != 0) {
        // Stopped from outside: leave nothing behind, then end as the request asked.
        discard_staged_files(run.files);
        end_as_requested(run.interrupted_by);
    }
    if (!run.imported)
        return {report(result_line, gltf2obj_messages::import_failed, conversion_outcome::import_failed),
                run.timed_out, {}};

    // The output appears whole or not at all: the temporary files are renamed into place only when the
    // export succeeded, and whatever is left of them afterwards is removed.
    // A stop request meanwhile waits until the set is whole, new or old, and nothing temporary is left.
    aiReturn result = run.export_result;
    {
        const stop_requests_held held;
        if (result == aiReturn_SUCCESS && !commit_staged_files(run.files)) result = aiReturn_FAILURE;
        discard_staged_files(run.files);
    }
    const conversion_outcome outcome =
        report(result_line, export_result_line(result),
               result == aiReturn_SUCCESS ? conversion_outcome::converted : conversion_outcome::export_failed);
    wait_for_library_process(run);  // last: it may still be handing its memory back to the system
    return {outcome, run.timed_out, written_files(run.files, outcome)};
}

conversion_outcome gltf2obj(const std::string& in_filename, const std::string& out_filename) {
    return convert(in_filename, out_filename, library_time_limit, std::cout).outcome;
}

int gltf2obj_library_process() {
    return run_as_library_process(run_pipeline);
}
