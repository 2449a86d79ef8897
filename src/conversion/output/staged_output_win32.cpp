#include "output/staged_output_system.hpp"

#include "platform/file_paths.hpp"
#include "platform/win32/reserved_names.hpp"
#include "platform/win32/wide_names.hpp"

#include <windows.h>

namespace {

// Bounded in length whatever the target's name, so that a target of the longest legal name still has a
// temporary file beside it.
std::string temporary_name_in(const std::string& folder, unsigned int index) {
    return folder + "\\.gltf2obj-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(index) + ".tmp";
}

// The identity of the regular file `name` leads to (links followed). Only its attributes are asked for, which
// no other program's sharing mode denies: a target held open by a viewer is still told from the model's
// files here, and its commit waits for the viewer.
std::optional<file_identity> identity_of_regular_file(const std::wstring& name) {
    const opened_file file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return std::nullopt;
    return identity_of(file);
}

}  // namespace

// Windows' outputs are reached by name; a link of the output's name is replaced as the file system
// replaces it.
std::string replaced_file(native_file, const std::string& path) {
    return path;
}

// A name of a device or stream is never an output.
bool may_become_output(native_file, const std::string& target, const std::set<file_identity>& kept) {
    if (names_device_or_stream(wide_name(target))) return false;
    const std::wstring name = long_path(target);
    if (name.empty()) return false;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    const std::optional<file_identity> identity = identity_of_regular_file(name);
    return identity && kept.count(*identity) == 0;
}

opened_file create_temporary_file(staged_file& file, unsigned int index,
                                  const std::function<void(const staged_file&)>& announce) {
    file.folder = no_native_file;
    file.temporary = temporary_name_in(folder_of(file.target), index);
    announce(file);
    const std::wstring name = long_path(file.temporary);
    if (name.empty()) return opened_file();
    return opened_file(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool name_exists(const char* path) {
    const std::wstring name = long_path(std::string(path));
    return !name.empty() && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool write_whole(native_file file, const char* bytes, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// The flush at the sync writes everything out.
void start_writing_out(native_file) {}

bool sync_and_close(native_file file) {
    const bool flushed = FlushFileBuffers(file) != 0;
    return CloseHandle(file) != 0 && flushed;
}

void close_unsynced(native_file file) {
    CloseHandle(file);
}
