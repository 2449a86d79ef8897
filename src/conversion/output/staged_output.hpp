#pragma once

#include "output/staged_file.hpp"

#include <assimp/IOSystem.hpp>

#include "gltf_input/model_files.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

// The file system as the exporter sees it: every file it opens for writing goes to a temporary file beside
// the target it names, and every write, the sync and the close are checked. A mode holding 'x' ("wbx")
// asks, as for fopen, that no existing file be replaced: the file is committed only while its name is free.
//
// Answers Assimp's OBJ exporter writing x.obj and then x.mtl straight into place and ignoring the results
// of its writes and closes: a full disk or an unwritable .mtl was reported as success, over the old file.
// The exporter still sees the real target path, so the mtllib line it writes is unchanged. One
// implementation per platform (staged_output_posix.cpp, staged_output_win32.cpp); the set of files is put
// in place by commit_staged_files (output/commit.hpp).
class staged_output_io : public Assimp::IOSystem {
public:
    // `announce` is told of each temporary file before it gets a name (or, unnamed, as soon as it exists),
    // so that it can be removed whatever happens to this process afterwards.
    explicit staged_output_io(std::function<void(const staged_file&)> announce);
    ~staged_output_io() override;
    staged_output_io(const staged_output_io&) = delete;
    staged_output_io& operator=(const staged_output_io&) = delete;

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode = "wb") override;
    void Close(Assimp::IOStream* stream) override;

    // Files no output may replace (the model's own): an output whose target is one of them, or is not a
    // regular file (a device, FIFO or socket reached through a link), is not opened.
    void keep_untouched(std::set<file_identity> files);

    // Syncs and closes every file written so far; true when each was created, written, synced and closed
    // without an error.
    bool sync_and_close();

private:
    std::function<void(const staged_file&)> announce_;
#ifdef _WIN32
    std::vector<void*> unsynced_;  // files written whole, not yet synced (handles)
#else
    std::vector<int> unsynced_;  // files written whole, not yet synced
#endif
    std::set<file_identity> kept_files_;
    unsigned int files_opened_ = 0;
    bool all_written_ = true;
};
