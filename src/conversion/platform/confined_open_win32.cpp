#include "platform/confined_open.hpp"

#include "platform/file_paths.hpp"
#include "platform/win32/reserved_names.hpp"
#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name the system reached the open file by, links and junctions resolved, as the object manager
// names it ("\Device\HarddiskVolume2\m\a.bin"); "" when it cannot be told. Asked of the object itself
// rather than through GetFinalPathNameByHandleW, which fails past MAX_PATH characters under Wine; both the
// folder and its files are named this one way, so that one's name begins with the other's.
std::wstring object_name_of(HANDLE handle) {
    std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + 1024 * sizeof(wchar_t));
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &needed);
        if (NT_SUCCESS(status)) {
            const auto* const info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
            return std::wstring(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
        }
        // A name is at most 32,767 characters: the buffer grows to that at most.
        if (needed <= buffer.size()) needed = static_cast<ULONG>(buffer.size() * 4);
        if (needed > sizeof(OBJECT_NAME_INFORMATION) + 65536 * sizeof(wchar_t)) return {};
        buffer.resize(needed);
    }
    return {};
}

// Opens `name` (parts below the folder, '\' between them) relative to the folder's handle, as openat does
// on POSIX: the folder is the one this process holds open, whatever its path and however long. The
// error, as a Win32 error, is left for GetLastError.
HANDLE open_relative(HANDLE folder, const std::wstring& name, DWORD access, bool folders_too) {
    if (name.size() * sizeof(wchar_t) > 0xFFFE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING object_name{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                               static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                               const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = INVALID_HANDLE_VALUE;
    const ULONG options =
        FILE_SYNCHRONOUS_IO_NONALERT | (folders_too ? FILE_OPEN_FOR_BACKUP_INTENT : FILE_NON_DIRECTORY_FILE);
    const NTSTATUS status = NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, share_all, FILE_OPEN, options, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// `path` is `folder` or inside it, compared as the file system compares names (case-insensitively).
bool is_inside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    const bool folder_ends_in_separator = folder.back() == L'\\';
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
    if (parts.empty()) return false;
    joined.clear();
    for (const std::wstring& part : parts) joined += L"\\" + part;
    return true;
}

struct handle_facts {
    bool regular = false;
    std::optional<file_identity> identity;
};

handle_facts facts_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return {};
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    return {regular, file_identity{info.dwVolumeSerialNumber,
                                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow}};
}

// Opens `relative` beneath `folder`, then checks on the opened handle where it really is: a link or
// junction that led out of the folder is closed again. ERROR_ACCESS_DENIED for a way out.
opened_file open_beneath(const opened_file& folder, const std::string& relative, DWORD access,
                         bool folders_too) {
    std::wstring parts;
    const std::wstring folder_name = folder.is_open() ? object_name_of(folder.get()) : std::wstring();
    if (folder_name.empty() || !parts_below(relative, parts)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return opened_file();
    }
    opened_file file(open_relative(folder.get(), parts.substr(1), access, folders_too));
    if (!file.is_open()) return file;
    if (!is_inside(object_name_of(file.get()), folder_name)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return opened_file();
    }
    return file;
}

opened_file opened_if_regular(opened_file file) {
    return file.is_open() && facts_of(file.get()).regular ? std::move(file) : opened_file();
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

opened_file::opened_file(native handle) : handle_(handle == INVALID_HANDLE_VALUE ? closed : handle) {}

opened_file::~opened_file() {
    if (is_open()) CloseHandle(handle_);
}

opened_file::opened_file(opened_file&& other) noexcept : handle_(std::exchange(other.handle_, closed)) {}

opened_file& opened_file::operator=(opened_file&& other) noexcept {
    if (this != &other) {
        if (is_open()) CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, closed);
    }
    return *this;
}

opened_file::native opened_file::release() {
    return std::exchange(handle_, closed);
}

bool opened_file::is_open() const {
    return handle_ != closed;
}

opened_file open_regular_file_beneath(const opened_file& folder, const std::string& relative) {
    return opened_if_regular(open_beneath(folder, relative, GENERIC_READ, false));
}

file_kind kind_beneath(const opened_file& folder, const std::string& relative) {
    // No access asked for the content: folders open too, and nothing is read.
    const opened_file file = open_beneath(folder, relative, FILE_READ_ATTRIBUTES, true);
    if (!file.is_open()) return is_missing(GetLastError()) ? file_kind::missing : file_kind::unknown;
    return facts_of(file.get()).regular ? file_kind::regular : file_kind::other;
}

opened_file open_regular_file(const std::string& path) {
    // Checked on the name as given: the full path Windows makes of "nul.gltf" may already be the device's.
    if (names_device_or_stream(wide_name(path))) return opened_file();
    const std::wstring name = long_path(path);
    if (name.empty()) return opened_file();
    return opened_if_regular(opened_file(CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

opened_file open_folder_of(const std::string& file) {
    const std::wstring name = long_path(folder_of(file));
    if (name.empty()) return opened_file();
    // Traversing it is the one right the opens relative to it need.
    return opened_file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | FILE_TRAVERSE, share_all, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::size_t read_at(const opened_file& file, void* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(file.get(), buffer, wanted, &got, &at)) return 0;
    return got;
}

std::uint64_t size_of(const opened_file& file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart)
                                                                 : 0;
}

std::optional<file_identity> identity_of(const opened_file& file) {
    return file.is_open() ? facts_of(file.get()).identity : std::nullopt;
}

path_status status_of(const std::string& path) {
    if (names_device_or_stream(wide_name(path))) return {file_kind::other, {}};
    const std::wstring name = long_path(path);
    if (name.empty()) return {};
    // The name itself: a link or junction is not followed.
    const opened_file file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.is_open()) return {is_missing(GetLastError()) ? file_kind::missing : file_kind::unknown, {}};
    const handle_facts facts = facts_of(file.get());
    if (!facts.regular) return {file_kind::other, {}};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {file_kind::other, {}};
    return {file_kind::regular, facts.identity};
}

// The outputs are made and committed by name here.
opened_file open_output_folder_of(const std::string&) {
    return opened_file();
}
