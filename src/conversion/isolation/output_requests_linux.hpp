#pragma once
// Output files made by the converter for the library's process. Confined, the library's process can create
// no file: for each output it asks the converter, which checks the name against the outputs this conversion
// may write, makes the temporary file and hands over a descriptor open for writing on it. A takeover of the
// library's process can therefore write only into the outputs' temporary files, which the converter knows
// and commits or removes itself.

#include "platform/confined_open.hpp"
#include "output/staged_file.hpp"
#include "run_context.hpp"

#include <set>
#include <string>
#include <vector>

// In the library's process: the temporary file for the output `target`, asked for over `channel`; closed
// when the converter refused it or is gone. Safe to call from several threads.
opened_file request_output_file(int channel, const std::string& target, bool may_replace);

// In the converter: answers the requests for one conversion's outputs, the names output_names allows; the
// model file is never replaced. The files are made through `output_folder`, the output's folder as the run
// opened it (open_output_folder_of), which must outlive them.
class output_request_server {
public:
    output_request_server(const run_context& run, native_file output_folder);

    // Answers the request waiting on `channel`; false when the channel is closed.
    bool answer(int channel);

    // The temporary files made so far, in order; the caller commits or removes them.
    const std::vector<staged_file>& files() const { return files_; }

private:
    const output_names& names_;
    native_file folder_;
    std::set<file_identity> kept_;  // the model file
    std::vector<staged_file> files_;
};
