/*
 * Turns the argument list into either filled-in options or a text and an exit status to end with.
 * One pass gathers option values as raw text and folders in the order given; only afterwards are
 * the folder count, --jobs and --timeout checked, in that order. So --help is answered even beside
 * a bad number or a missing folder, unless an unknown option or a missing value before it ended
 * the run first.
 */
#include "batch_options.hpp"

#include <charconv>
#include <system_error>

const char batch_usage[] = R"(Usage: gltf2obj-batch [OPTION...] SOURCE_DIR OUTPUT_DIR

Converts every .gltf file under SOURCE_DIR into the same relative place under OUTPUT_DIR
(SOURCE_DIR/a/b/m.gltf -> OUTPUT_DIR/a/b/m.obj and m.mtl) as gltf2obj converts each, on every core.
Writes OUTPUT_DIR/report.tsv as it goes and a summary on standard error. Models that the report already
lists as converted, whose .obj is still there and newer than the .gltf, are not converted again, so an
interrupted or failed run is finished by running it again.

Options:
  --jobs N              models converted at once on each machine (default: one per core)
  --timeout SECONDS     time limit for each model; 0 for none (default: 600)
  --sshloginfile FILE   also run on the machines listed in FILE, through GNU parallel (its format; ':' is
                        this machine); they must see both folders, and gltf2obj-batch, at the same paths
                        as here
  -h, --help            show this text

The environment variable GLTF2OBJ names a converter with gltf2obj's command line to run once per model
in place of this program's own conversion.

Exit status: 0 every model converted, 1 some model not converted, 2 bad arguments or folders,
128+N stopped by signal N (the report lists what was finished).
)";

namespace {

// The whole text must be the number: for "8x" from_chars stops at the x, so end falls short and
// the result is false, though value already holds 8. Leading spaces, a plus sign and numbers too
// large for the type fail as well.
template <typename Number>
bool whole_number(const std::string& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

parsed_command_line refused(const std::string& message) {
    return {std::nullopt, 2, "gltf2obj-batch: " + message + "\n"};
}

}  // namespace

parsed_command_line parse_command_line(const std::vector<std::string>& arguments) {
    batch_options options;
    std::string jobs;
    std::string time_limit = "600";
    std::vector<std::string> folders;
    bool options_end = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone dash and an empty argument count as folders, and so does everything after --,
        // which lets a folder's name start with a dash.
        if (options_end || argument.size() < 2 || argument[0] != '-') {
            folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_end = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") return {std::nullopt, 0, batch_usage};
        bool known = false;
        for (const auto& [name, value] : {std::pair<const char*, std::string*>{"--jobs", &jobs},
                                          {"--timeout", &time_limit}, {"--sshloginfile", &options.login_file}}) {
            const std::string option = name;
            if (argument == option) {
                // The next argument is taken whatever it looks like: --jobs --timeout puts
                // "--timeout" into jobs, which the number check refuses later.
                if (i + 1 == arguments.size()) return refused(option + " needs a value");
                *value = arguments[++i];
            } else if (argument.compare(0, option.size() + 1, option + "=") == 0) {
                *value = argument.substr(option.size() + 1);
            } else {
                continue;
            }
            known = true;
        }
        if (!known) return refused("unknown option '" + argument + "' (see --help)");
    }
    if (folders.size() != 2) return {std::nullopt, 2, batch_usage};
    // A 0 given outright is refused, though the same 0 stands for one per core when jobs is left
    // empty.
    if (!jobs.empty() && (!whole_number(jobs, options.jobs) || options.jobs == 0))
        return refused("--jobs takes a number of models above 0, not '" + jobs + "'");
    if (!whole_number(time_limit, options.time_limit) || options.time_limit < 0)
        return refused("--timeout takes whole seconds, not '" + time_limit + "'");
    options.source_dir = folders[0];
    options.output_dir = folders[1];
    return {options, 0, ""};
}
