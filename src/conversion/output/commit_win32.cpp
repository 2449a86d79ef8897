#include "output/commit_system.hpp"

#include "platform/win32/wide_names.hpp"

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

// Whether a move failed only because another program has the file open (a viewer showing the old OBJ, a
// virus scanner reading the new one): such a hold usually ends within moments.
bool failed_while_held(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// ReplaceFileW may fail after it set the old file aside (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the old
// file goes back to its name.
void restore_set_aside_file(const staged_file& file, const target_state& state) {
    if (GetFileAttributesW(state.target.c_str()) == INVALID_FILE_ATTRIBUTES)
        MoveFileExW(set_aside_name(file).c_str(), state.target.c_str(), MOVEFILE_WRITE_THROUGH);
}

// One attempt of put_in_place. An existing target is replaced with ReplaceFileW, which keeps its attributes
// and access control list and sets the old file aside, so that it can be put back until the set is whole.
bool try_to_put_in_place(const staged_file& file, const target_state& state) {
    if (state.exists) {
        if (ReplaceFileW(state.target.c_str(), state.temporary.c_str(), set_aside_name(file).c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return true;
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            restore_set_aside_file(file, state);
        SetLastError(error);
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING: a name taken meanwhile stays as it is.
    return MoveFileExW(state.temporary.c_str(), state.target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Puts one file in place, trying again for about 400 ms while another program holds the target or the
// staged file open.
bool put_in_place(const staged_file& file, const target_state& state, placed& how) {
    how = state.exists ? placed::replaced : placed::created;
    constexpr int attempts = 9;
    constexpr DWORD pause_ms = 50;
    for (int attempt = 1;; ++attempt) {
        if (try_to_put_in_place(file, state)) return true;
        if (attempt == attempts || !failed_while_held(GetLastError())) return false;
        Sleep(pause_ms);
    }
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
struct commit_steps::state {
    const std::vector<staged_file>& files;
    std::vector<target_state> targets;
    std::vector<placed> done;
};

commit_steps::commit_steps(const std::vector<staged_file>& files)
    : state_(new state{files, std::vector<target_state>(files.size()), std::vector<placed>(files.size())}) {}

commit_steps::~commit_steps() = default;

bool commit_steps::can_replace(std::size_t i) {
    return ::can_replace(state_->files[i], state_->targets[i]);
}

// Staged files have their names from the start, and ReplaceFileW keeps the old file's attributes and ACL.
bool commit_steps::prepare(std::size_t) {
    return true;
}

bool commit_steps::put_in_place(std::size_t i) {
    return ::put_in_place(state_->files[i], state_->targets[i], state_->done[i]);
}

void commit_steps::take_back(std::size_t i) {
    ::take_back(state_->files[i], state_->targets[i], state_->done[i]);
}

void discard_staged_file(const staged_file& file) {
    const std::wstring temporary = long_path(file.temporary);
    if (temporary.empty()) return;
    DeleteFileW(temporary.c_str());
    DeleteFileW(set_aside_name(file).c_str());
}
