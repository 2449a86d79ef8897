#include "output/staged_output.hpp"

#include "platform/file_paths.hpp"
#include "platform/confined_open.hpp"
#include "platform/win32/reserved_names.hpp"
#include "platform/win32/wide_names.hpp"

#include <windows.h>
#include <assimp/IOStream.hpp>

#include <cstring>
#include <utility>

namespace {

// An output file written with plain Win32 calls, so that every failure is seen. Assimp closes its streams
// by deleting them: the file is left to be flushed and closed with the others.
class checked_output_stream : public Assimp::IOStream {
public:
    checked_output_stream(HANDLE file, bool& all_written, std::vector<void*>& unsynced)
        : file_(file), all_written_(all_written), unsynced_(unsynced) {}
    ~checked_output_stream() override { unsynced_.push_back(file_); }
    checked_output_stream(const checked_output_stream&) = delete;
    checked_output_stream& operator=(const checked_output_stream&) = delete;

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        const char* bytes = static_cast<const char*>(buffer);
        size_t left = size * count;
        while (left > 0) {
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(file_, bytes, chunk, &written, nullptr) || written == 0) {
                all_written_ = false;
                return 0;
            }
            bytes += written;
            left -= written;
        }
        position_ += size * count;
        return count;
    }
    // The exporters write straight through and never seek.
    aiReturn Seek(size_t, aiOrigin) override { return aiReturn_FAILURE; }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return position_; }
    void Flush() override {}

private:
    HANDLE file_;
    bool& all_written_;
    std::vector<void*>& unsynced_;
    size_t position_ = 0;
};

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

// Whether `target` may be replaced by a new file: its name names no device or stream, and it does not exist
// or is a regular file that is not one of `kept` (the model's own files, whatever name leads to them).
bool may_become_output(const std::string& target, const std::set<file_identity>& kept) {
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

}  // namespace

std::optional<staged_file> make_staged_file(const std::string& path, bool may_replace,
                                            const std::set<file_identity>& kept, unsigned int index,
                                            const std::function<void(const staged_file&)>& announce,
                                            opened_file& written) {
    written = opened_file();
    staged_file file;
    file.may_replace = may_replace;
    file.target = path;
    if (!may_become_output(file.target, kept)) return std::nullopt;
    file.temporary = temporary_name_in(folder_of(file.target), index);
    announce(file);
    const std::wstring name = long_path(file.temporary);
    const HANDLE handle = name.empty() ? INVALID_HANDLE_VALUE
                                       : CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    written = opened_file(handle);
    return file;
}

staged_output_io::staged_output_io(output_file_maker make_file) : make_file_(std::move(make_file)) {}

bool staged_output_io::Exists(const char* path) const {
    const std::wstring name = long_path(std::string(path));
    return !name.empty() && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Assimp::IOStream* staged_output_io::Open(const char* path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'w')) {
        all_written_ = false;  // the exporters only write; anything else is not part of an export
        return nullptr;
    }
    const bool may_replace = std::strchr(mode, 'x') == nullptr;
    if (!may_become_output(path, kept_files_)) {
        all_written_ = false;
        return nullptr;
    }
    opened_file file = make_file_(path, may_replace);
    if (!file.is_open()) {
        all_written_ = false;
        return nullptr;
    }
    return new checked_output_stream(file.release(), all_written_, unsynced_);
}

void staged_output_io::keep_untouched(std::set<file_identity> files) {
    kept_files_ = std::move(files);
}

bool staged_output_io::sync_and_close() {
    for (void* const file : unsynced_) {
        if (!FlushFileBuffers(file)) all_written_ = false;
        if (!CloseHandle(file)) all_written_ = false;
    }
    unsynced_.clear();
    return all_written_;
}

staged_output_io::~staged_output_io() {
    for (void* const file : unsynced_) CloseHandle(file);
}

void staged_output_io::Close(Assimp::IOStream* stream) {
    delete stream;
}
