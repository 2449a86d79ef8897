#pragma once
// Runs the real gltf2obj binary in a scratch folder and captures everything it leaves behind.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct run_result {
    std::string out;  // bytes written on standard output
    std::string err;  // bytes written on standard error
    int status = -1;  // exit status, or -1 when the process was killed
    int signal = 0;   // the signal that killed it, or 0
};

// A fresh, empty folder for one test, removed when the object goes.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs `program` with `args` in the folder `cwd`, standard input closed.
run_result run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd);
run_result run_gltf2obj(const std::vector<std::string>& args, const fs::path& cwd);
// gltf2obj --ImportFile `model` --ExportFile `out`, run in `cwd`.
run_result convert(const std::string& model, const std::string& out, const fs::path& cwd);

// `text` as the program writes it: one line.
std::string line(const char* text);
// The run ended by itself with the one line `text` on standard output, nothing on standard error, and
// `status`.
void expect_outcome(const run_result& r, const char* text, int status);

// The names of the entries in `folder`, without the folder.
std::set<std::string> files_in(const fs::path& folder);
std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::string& bytes);

fs::path source_path(const std::string& relative);  // a file of this project's source tree

// True for a third-party model that takes minutes to convert in this build: BlenderGpuInstancing writes
// 1,899 instances (7.6 million triangles, a 690 MB OBJ), which takes about 100 s in the release build and
// several times that under AddressSanitizer, past a test's time limit. The release build covers it.
bool too_slow_for_this_build(const std::string& model_name);
