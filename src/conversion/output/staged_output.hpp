#pragma once

#include <signal.h>
#include <assimp/IOSystem.hpp>

#include "gltf_input/model_files.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

// One output file while it is written: a temporary file in the target's folder, put in place only when
// every file of the conversion was written whole. Where the file system allows it the temporary file has
// no name until the commit (O_TMPFILE), so that no process killed outright can leave it behind; its
// descriptor travels to the process that commits.
struct staged_file {
    std::string temporary;    // the temporary file's name (given to an unnamed file at the commit)
    std::string target;       // the file to replace: the output name, or the file a link there points to
    bool may_replace = true;  // false when the name was free as it was chosen: whatever took it since stays
    int unnamed_fd = -1;      // the unnamed temporary file, or -1 when the file has its name already
};

// The file system as the exporter sees it: every file it opens for writing goes to a temporary file beside
// the target it names, and every write, the sync and the close are checked. A mode holding 'x' ("wbx")
// asks, as for fopen, that no existing file be replaced: the file is committed only while its name is free.
//
// Answers Assimp's OBJ exporter writing x.obj and then x.mtl straight into place and ignoring the results
// of its writes and closes: a full disk or an unwritable .mtl was reported as success, over the old file.
// The exporter still sees the real target path, so the mtllib line it writes is unchanged.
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
    std::vector<int> unsynced_;  // files written whole, not yet synced
    std::set<file_identity> kept_files_;
    unsigned int files_opened_ = 0;
    bool all_written_ = true;
};

// Puts every temporary file in place of its target, as one set: under an exclusive lock on each target's
// folder (so that runs writing the same output commit one after the other), after checking that each
// target can be replaced, keeping each replaced file's mode (and owner and group where allowed), and
// putting every old file back when a rename fails. True when the whole set is in place; false with every
// target as it was (on a file system that cannot exchange two names atomically, a file already renamed
// stays new). Stop signals should be held meanwhile (stop_signals_held).
bool commit_staged_files(const std::vector<staged_file>& files);
// Removes the temporary files that are still there and closes the unnamed ones.
void discard_staged_files(const std::vector<staged_file>& files);

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT for as long as it lives; one that arrived meanwhile takes effect
// when it goes.
class stop_signals_held {
public:
    stop_signals_held();
    ~stop_signals_held();
    stop_signals_held(const stop_signals_held&) = delete;
    stop_signals_held& operator=(const stop_signals_held&) = delete;

private:
    sigset_t previous_;
};
