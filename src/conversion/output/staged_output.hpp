#pragma once

#include <assimp/IOSystem.hpp>

#include <functional>
#include <string>
#include <vector>

// One output file while it is written: the temporary file beside its target, renamed into place only when
// every file of the conversion was written whole.
struct staged_file {
    std::string temporary;
    std::string target;
};

// The file system as the exporter sees it: every file it opens for writing goes to a temporary file beside
// the target it names, and every write, the sync and the close are checked.
//
// Answers Assimp's OBJ exporter writing x.obj and then x.mtl straight into place and ignoring the results
// of its writes and closes: a full disk or an unwritable .mtl was reported as success, over the old file.
// The exporter still sees the real target path, so the mtllib line it writes is unchanged.
class staged_output_io : public Assimp::IOSystem {
public:
    // `announce` is told of each temporary file before it is created, so that it can be removed whatever
    // happens to this process afterwards.
    explicit staged_output_io(std::function<void(const staged_file&)> announce);
    ~staged_output_io() override;
    staged_output_io(const staged_output_io&) = delete;
    staged_output_io& operator=(const staged_output_io&) = delete;

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode = "wb") override;
    void Close(Assimp::IOStream* stream) override;

    // Syncs and closes every file written so far; true when each was created, written, synced and closed
    // without an error.
    bool sync_and_close();

private:
    std::function<void(const staged_file&)> announce_;
    std::vector<int> unsynced_;  // files written whole, not yet synced
    unsigned int files_opened_ = 0;
    bool all_written_ = true;
};

// Renames every temporary file onto its target. False, with nothing renamed, when a target is a folder;
// a temporary file left behind by a failure is removed by discard_staged_files.
bool commit_staged_files(const std::vector<staged_file>& files);
// Removes the temporary files that are still there.
void discard_staged_files(const std::vector<staged_file>& files);
