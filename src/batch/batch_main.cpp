// gltf2obj-batch: converts every .gltf file under a folder into the same relative place under another, as
// gltf2obj converts each, on every core (and on other machines through GNU parallel), with a report that
// lets an interrupted run resume. The same program is also the batch's worker (started by the batch,
// which names itself in the worker's environment), a machine's share of the models (--share, started by
// GNU parallel) and, on Windows, the library's process of a conversion.
#include "batch_options.hpp"
#include "batch_run.hpp"
#include "gltf2obj.hpp"
#include "isolation/isolated_run.hpp"
#include "native_text.hpp"
#include "standard_streams.hpp"
#include "worker.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    if (started_as_library_process()) return gltf2obj_library_process();
    open_closed_standard_streams();
    if (const char* batch = std::getenv(worker_variable)) return run_worker(batch);
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    if (!arguments.empty() && arguments[0] == "--share") {
        const bool converter = arguments.size() > 2 && arguments[1] == "--converter";
        return run_share({arguments.begin() + (converter ? 3 : 1), arguments.end()}, converter ? arguments[2] : "");
    }
    const parsed_command_line parsed = parse_command_line(arguments);
    if (!parsed.options) {
        (parsed.status == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.status;
    }
    return run_batch(*parsed.options);
}
