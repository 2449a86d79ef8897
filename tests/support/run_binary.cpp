/*
 * Runs a program as a child process in a given folder and returns its exit status, its signal and
 * both output streams, with helpers to read what is left on disk and to check the outcome with
 * gtest. Every run goes through run_program, which puts its capture files in the parent of the
 * working folder. That parent must therefore be writable and not shared by runs at the same time;
 * scratch_folder provides one by nesting its folder in another.
 */
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

scratch_folder::scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "gltf2obj-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's, so it needs a mutable string, which then holds
    // the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::create_directory(path_ / "work");
    path_ /= "work";
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    // A test may have removed rights from its folder, and without them its entries could not be
    // deleted. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_.parent_path(), ignored);
}

run_result run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
    // The captures live beside the work folder, so that the work folder holds only what the program wrote.
    const fs::path out_file = cwd.parent_path() / "captured.stdout";
    const fs::path err_file = cwd.parent_path() / "captured.stderr";

    // execv takes mutable pointers and a null at the end. They point into `program_name` and
    // `owned`, which must not change or go away before the call.
    std::vector<char*> argv;
    std::string program_name = program.string();
    argv.push_back(program_name.data());
    std::vector<std::string> owned(args);
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The captures are opened before chdir, so relative paths to them still start from the
        // caller's folder, whereas a relative `program` is looked up from `cwd`. Any failure up to
        // and including execv shows as status 127; _exit keeps the child from flushing output
        // buffers copied from the parent.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);

    run_result result;
    result.out = read_bytes(out_file);
    result.err = read_bytes(err_file);
    // Just one of these applies, and the other field keeps its default: a process killed by signal
    // 9 gives status -1 and signal 9.
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

run_result run_gltf2obj(const std::vector<std::string>& args, const fs::path& cwd) {
    return run_program(GLTF2OBJ_BINARY, args, cwd);
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string read_bytes(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

fs::path source_path(const std::string& relative) {
    return fs::path(GLTF2OBJ_SOURCE_DIR) / relative;
}

bool too_slow_for_this_build(const std::string& model_name) {
#ifdef GLTF2OBJ_SANITIZED_BUILD
    return model_name == "BlenderGpuInstancing";
#else
    (void)model_name;
    return false;
#endif
}

run_result convert(const std::string& model, const std::string& out, const fs::path& cwd) {
    return run_gltf2obj({"--ImportFile", model, "--ExportFile", out}, cwd);
}

std::string line(const char* text) {
    return std::string(text) + "\n";
}

void expect_outcome(const run_result& r, const char* text, int status) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, line(text));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, status);
}
