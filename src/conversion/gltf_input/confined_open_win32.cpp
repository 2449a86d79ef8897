/*
 * Opens files and folders on Windows and tells what they are, relying on the open handle for the
 * kind and identity of a file. A name beneath a folder passes two checks: parts_below judges its
 * text before the open, and is_inside compares the real path of the handle with that of the folder
 * afterwards. opened_file owns its handle, so early returns close it. A failed open leaves its
 * reason in the thread's last error, which must be read before another call changes it.
 */
#include "gltf_input/confined_open.hpp"

#include "file_paths.hpp"
#include "win32/reserved_names.hpp"
#include "win32/wide_names.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Others may go on reading, writing, renaming or deleting the file while it is open here; without
// this, a file already open elsewhere for writing could not be opened.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path the system reached the open file by, links and junctions resolved ("\\?\C:\..."); "" when it
// cannot be told.
std::wstring final_path_of(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        // On success the length leaves out the NUL and is below the buffer's size; otherwise it is
        // the size needed, NUL included. A path of 300 units returns 301 against a buffer of 260,
        // the buffer grows to 302, and the second call returns 300.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// `path` is `folder` or inside it, compared as the file system compares names (case-insensitively).
bool is_inside(const std::wstring& path, const std::wstring& folder) {
    // A path no longer than the folder's is refused, the folder's own path included; this also
    // keeps the index below in range.
    if (folder.empty() || path.size() <= folder.size()) return false;
    const bool folder_ends_in_separator = folder.back() == L'\\';
    // Without this test "C:\models2\a.bin" would count as inside "C:\models". A drive root already
    // ends in its separator, so there the next character is free.
    if (!folder_ends_in_separator && path[folder.size()] != L'\\') return false;
    return CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// `relative` (UTF-8, '/' or '\' between its parts) as parts below the folder, "." and ".." resolved by
// name; nothing when it is absolute, names a drive, a stream (':') or a device (a part "nul.bin"), or
// climbs out.
bool parts_below(const std::string& relative, std::wstring& joined) {
    const std::wstring name = wide_from(relative, CP_UTF8);
    if (name.empty() || name[0] == L'/' || name[0] == L'\\' || name.find(L':') != std::wstring::npos)
        return false;
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    // "a/../b.bin" pushes "a", drops it and pushes "b.bin", giving "\b.bin"; "a/../../b.bin" meets
    // the second ".." with no part left and fails. The <= admits the empty part after a trailing
    // separator, which is skipped.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
        const std::wstring part = name.substr(start, end - start);
        if (is_device_name(part)) return false;
        if (part == L"..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // A name such as "a/.." leads back to the folder itself and names nothing beneath it.
    if (parts.empty()) return false;
    joined.clear();
    // The result is appended to a "\\?\" path, in which Windows resolves neither ".." nor '/', so
    // both must be gone by now.
    for (const std::wstring& part : parts) joined += L"\\" + part;
    return true;
}

// The identity is absent when the handle could not be queried; a folder has one although it is not
// regular.
struct handle_facts {
    bool regular = false;
    std::optional<file_identity> identity;
};

handle_facts facts_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return {};
    // The type test leaves out pipes and consoles, the attribute test folders and devices.
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    // The volume's serial number and the 64-bit file index together tell files apart, so two hard
    // links to one file give equal identities.
    return {regular, file_identity{info.dwVolumeSerialNumber,
                                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow}};
}

// Opens `relative` beneath `folder`, then checks on the opened handle where it really is: a link or
// junction that led out of the folder is closed again. ERROR_ACCESS_DENIED for a way out.
opened_file open_beneath(const opened_file& folder, const std::string& relative, DWORD access, DWORD flags) {
    std::wstring parts;
    // Taken from the handle, so that both sides of the later comparison have their links resolved
    // in the same form.
    const std::wstring folder_path = folder.is_open() ? final_path_of(folder.get()) : std::wstring();
    if (folder_path.empty() || !parts_below(relative, parts)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return opened_file();
    }
    // The joined parts begin with '\', so a root such as "\\?\C:\" gives up its own to avoid a
    // doubled separator.
    const std::wstring base = folder_path.back() == L'\\' ? folder_path.substr(0, folder_path.size() - 1) : folder_path;
    opened_file file(CreateFileW((base + parts).c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                 flags, nullptr));
    if (!file.is_open()) return file;
    // A final path that cannot be told is empty, which is_inside refuses too.
    if (!is_inside(final_path_of(file.get()), folder_path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return opened_file();
    }
    return file;
}

// Takes ownership: a file that is not regular is closed when the parameter is destroyed.
opened_file opened_if_regular(opened_file file) {
    return file.is_open() && facts_of(file.get()).regular ? std::move(file) : opened_file();
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// CreateFileW reports failure as INVALID_HANDLE_VALUE; turning it into closed leaves is_open a
// single value to test.
opened_file::opened_file(native handle) : handle_(handle == INVALID_HANDLE_VALUE ? closed : handle) {}

opened_file::~opened_file() {
    if (is_open()) CloseHandle(handle_);
}

opened_file::opened_file(opened_file&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

opened_file& opened_file::operator=(opened_file&& other) noexcept {
    // Moving an object onto itself would otherwise close the handle it is meant to keep.
    if (this != &other) {
        if (is_open()) CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, closed);
    }
    return *this;
}

// The caller takes over closing the handle; the destructor then finds nothing to close.
opened_file::native opened_file::release() {
    return std::exchange(handle_, closed);
}

bool opened_file::is_open() const {
    return handle_ != closed;
}

opened_file open_regular_file_beneath(const opened_file& folder, const std::string& relative) {
    return opened_if_regular(open_beneath(folder, relative, GENERIC_READ, FILE_ATTRIBUTE_NORMAL));
}

file_kind kind_beneath(const opened_file& folder, const std::string& relative) {
    // No access asked for the content: folders open too, and nothing is read.
    const opened_file file = open_beneath(folder, relative, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    // Only an error of "not found" means missing; a refused name or a way out of the folder gives
    // unknown.
    if (!file.is_open()) return is_missing(GetLastError()) ? file_kind::missing : file_kind::unknown;
    return facts_of(file.get()).regular ? file_kind::regular : file_kind::other;
}

opened_file open_regular_file(const std::string& path) {
    // Checked on the name as given: the full path Windows makes of "nul.gltf" may already be the device's.
    if (names_device_or_stream(wide_from(path, CP_ACP))) return opened_file();
    const std::wstring name = long_path(path);
    if (name.empty()) return opened_file();
    return opened_if_regular(opened_file(
        CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

opened_file open_folder_of(const std::string& file) {
    const std::wstring name = long_path(folder_of(file));
    if (name.empty()) return opened_file();
    // CreateFileW opens a folder only with backup semantics. A link in this path is followed, and
    // open_beneath then confines names to the folder it leads to.
    return opened_file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::size_t read_at(const opened_file& file, void* buffer, std::size_t size, std::uint64_t offset) {
    // The offset travels with the call, so the read does not depend on the current file position.
    // An offset of 0x100000005 splits into a low half of 5 and a high half of 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // One call reads at most 0x40000000 bytes, so a larger request comes back short and the caller
    // must ask again from the new offset. A result of 0 means either failure or the end of the
    // file.
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(file.get(), buffer, wanted, &got, &at)) return 0;
    return got;
}

std::uint64_t size_of(const opened_file& file) {
    LARGE_INTEGER size{};
    // A size that cannot be read gives 0, the same as an empty file.
    return GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::optional<file_identity> identity_of(const opened_file& file) {
    return file.is_open() ? facts_of(file.get()).identity : std::nullopt;
}

path_status status_of(const std::string& path) {
    if (names_device_or_stream(wide_from(path, CP_ACP))) return {file_kind::other, {}};
    const std::wstring name = long_path(path);
    if (name.empty()) return {};
    // The name itself: a link or junction is not followed.
    const opened_file file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.is_open()) return {is_missing(GetLastError()) ? file_kind::missing : file_kind::unknown, {}};
    const handle_facts facts = facts_of(file.get());
    if (!facts.regular) return {file_kind::other, {}};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The handle is on the link itself, and a link to a file lacks the directory attribute, so it
    // is told apart by its reparse attribute.
    if (GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {file_kind::other, {}};
    return {file_kind::regular, facts.identity};
}
