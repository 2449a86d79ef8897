#pragma once

#include "output/staged_file.hpp"
#include "platform/confined_open.hpp"

#include <assimp/IOSystem.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Makes the temporary file that the output `target` is written to, open for writing; a closed file when it
// may not be made. `may_replace`: whether an existing file of the target's name may be replaced at the
// commit (else the file is committed only while the name is free). The library's process cannot create
// files itself on every platform: the converter's process may make them and hand them over.
using output_file_maker = std::function<opened_file(const std::string& target, bool may_replace)>;

// The file system as the exporter sees it: every file it opens for writing goes to a temporary file beside
// the target it names (made by an output_file_maker), and every write, the sync and the close are checked.
// A mode holding 'x' ("wbx") asks, as for fopen, that no existing file be replaced: the file is committed
// only while its name is free.
//
// Answers Assimp's OBJ exporter writing x.obj and then x.mtl straight into place and ignoring the results
// of its writes and closes: a full disk or an unwritable .mtl was reported as success, over the old file.
// The exporter still sees the real target path, so the mtllib line it writes is unchanged. The flow is
// shared (staged_output.cpp) over what each platform provides (staged_output_system.hpp); the set of files
// is put in place by commit_staged_files (output/commit.hpp).
class staged_output_io : public Assimp::IOSystem {
public:
    explicit staged_output_io(output_file_maker make_file);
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
    output_file_maker make_file_;
    std::vector<native_file> unsynced_;  // files written whole, not yet synced
    std::set<file_identity> kept_files_;
    bool all_written_ = true;
};

// Creates the temporary file for the output `path` in the folder of the file it replaces (`path`, or the
// file a link of that name points to when `may_replace`), the `index`th of the conversion, and returns it
// with `written` open for writing on it; nothing, and `written` closed, when the target is one of `kept`
// or not a regular file or the file cannot be made. `announce` is told of the file before it gets a name
// (or, unnamed, as soon as it exists), so that it can be removed whatever happens afterwards.
// `folder`: the folder of `path`, opened once for the run (or none), through which the file is then made
// and committed whenever the target is in it.
std::optional<staged_file> make_staged_file(native_file folder, const std::string& path, bool may_replace,
                                            const std::set<file_identity>& kept, unsigned int index,
                                            const std::function<void(const staged_file&)>& announce,
                                            opened_file& written);
