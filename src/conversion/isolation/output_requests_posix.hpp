#pragma once
// Output files made by the converter for the library's process. Confined, the library's process can create
// no file: for each output it asks the converter, which checks the name against the outputs this conversion
// may write, makes the temporary file and hands over a descriptor open for writing on it. A takeover of the
// library's process can therefore write only into the outputs' temporary files, which the converter knows
// and commits or removes itself.

#include "gltf_input/confined_open.hpp"
#include "output/staged_file.hpp"

#include <set>
#include <string>
#include <vector>

// In the library's process: the temporary file for the output `target`, asked for over `channel`; closed
// when the converter refused it or is gone. Safe to call from several threads.
opened_file request_output_file(int channel, const std::string& target, bool may_replace);

// In the converter: answers the requests for one conversion's outputs. The library's process may name the
// OBJ, its MTL, and images beside them whose names begin with the OBJ's stem and '_'. An image may replace
// an existing file only when the material library being replaced names it; the model file is never replaced.
class output_request_server {
public:
    output_request_server(const std::string& in_filename, const std::string& out_filename);

    // Answers the request waiting on `channel`; false when the channel is closed.
    bool answer(int channel);

    // The temporary files made so far, in order; the caller commits or removes them.
    const std::vector<staged_file>& files() const { return files_; }

private:
    bool may_write(const std::string& path, bool may_replace) const;

    std::string folder_prefix_;  // the output's folder as written in front of a name in it
    std::string obj_name_;
    std::string mtl_name_;
    std::string image_prefix_;  // the OBJ's stem and '_'
    std::set<std::string> earlier_images_;
    std::set<file_identity> kept_;  // the model file
    std::vector<staged_file> files_;
};
