#pragma once
// The library's process confined before it reads the first byte of a model: what a model that takes over
// the parsing libraries (a memory-safety fault it can steer) can still do there is read the model's folder,
// write the output files the converter handed over, use memory, threads and time, and end. What each
// guarantee needs of the kernel is in doc/safety.md.

#include <string>
#include <vector>

struct confinement_scope {
    int model_folder;               // the model's folder, opened: beneath it may be read
    int model_file;                 // the model, opened: it may be read (a link may lead out of the folder)
    std::string previous_mtl_path;  // the material library being replaced, read for its images' names
    std::vector<int> kept;          // the descriptors that stay open: the channels to the converter and the
                                    // model's folder and file
};

// Confines the calling process and every thread it starts afterwards, for good: the environment emptied,
// every descriptor but standard input, output, error and `scope.kept` closed, no new privileges,
// Landlock (on kernels that offer it) and a seccomp filter. Call it while the process has one thread.
// False when a step the kernel offers failed: the process must then not go on.
bool confine_library_process(const confinement_scope& scope);
