#include "output/commit.hpp"

#include "win32/wide_names.hpp"

#include <windows.h>

namespace {

// Where the commit keeps a replaced file until the whole set is in place.
std::wstring set_aside_name(const staged_file& file) {
    const std::wstring temporary = long_path(file.temporary);
    return temporary.empty() ? std::wstring() : temporary + L".old";
}

struct target_state {
    std::wstring target;
    std::wstring temporary;
    bool exists = false;
};

// Every failure that can be seen before anything is moved: a target that is a folder or read-only, or
// took a name that was free.
bool can_replace(const staged_file& file, target_state& state) {
    state.target = long_path(file.target);
    state.temporary = long_path(file.temporary);
    if (state.target.empty() || state.temporary.empty()) return false;
    const DWORD attributes = GetFileAttributesW(state.target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    state.exists = true;
    return file.may_replace && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

enum class placed { created, replaced };

// Puts one file in place. An existing target is replaced with ReplaceFileW, which keeps its attributes and
// access control list and sets the old file aside, so that it can be put back until the set is whole.
bool put_in_place(const staged_file& file, const target_state& state, placed& how) {
    if (state.exists) {
        how = placed::replaced;
        return ReplaceFileW(state.target.c_str(), state.temporary.c_str(), set_aside_name(file).c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    }
    how = placed::created;
    // Without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile stays as it is.
    return MoveFileExW(state.temporary.c_str(), state.target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Undoes put_in_place: the new file returns to the temporary name, the old one to the target.
void take_back(const staged_file& file, const target_state& state, placed how) {
    MoveFileExW(state.target.c_str(), state.temporary.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (how == placed::replaced)
        MoveFileExW(set_aside_name(file).c_str(), state.target.c_str(), MOVEFILE_WRITE_THROUGH);
}

}  // namespace

// Runs writing the same output are not serialised here: Windows has no lock on a folder, and a file's
// lock would keep the target itself from being replaced.
bool commit_staged_files(const std::vector<staged_file>& files) {
    std::vector<target_state> states(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!can_replace(files[i], states[i])) return false;
    std::vector<placed> done;
    for (std::size_t i = 0; i < files.size(); ++i) {
        placed how{};
        if (!put_in_place(files[i], states[i], how)) {
            while (!done.empty()) {
                const std::size_t last = done.size() - 1;
                take_back(files[last], states[last], done.back());
                done.pop_back();
            }
            return false;
        }
        done.push_back(how);
    }
    return true;  // the old files, set aside, go with discard_staged_files
}

void discard_staged_files(const std::vector<staged_file>& files) {
    for (const staged_file& file : files) {
        const std::wstring temporary = long_path(file.temporary);
        if (temporary.empty()) continue;
        DeleteFileW(temporary.c_str());
        DeleteFileW(set_aside_name(file).c_str());
    }
}
