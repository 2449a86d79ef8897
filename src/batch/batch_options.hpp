#pragma once
// The batch's command line.

#include <optional>
#include <string>
#include <vector>

struct batch_options {
    unsigned jobs = 0;               // models converted at once on each machine; 0 for one per core
    long long time_limit = 600;      // seconds for each model; 0 for none
    std::string login_file;          // GNU parallel's list of machines; "" for this machine alone
    std::string source_dir;
    std::string output_dir;
};

struct parsed_command_line {
    std::optional<batch_options> options;  // nothing when the run ends at once, with `status`
    int status = 0;
    std::string message;  // the text to show: on standard error with status 2, the usage on standard output with 0
};

parsed_command_line parse_command_line(const std::vector<std::string>& arguments);

// The usage text (--help).
extern const char batch_usage[];
