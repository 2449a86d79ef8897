#pragma once
// Opening the model's files so that checking where a name leads and opening it are one step: a link or
// folder swapped in between cannot redirect the open. One implementation per platform
// (confined_open_linux.cpp, confined_open_win32.cpp).

#include "native_handles.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

// A file or folder this process opened: a descriptor on POSIX, a handle on Windows. Closed when it goes.
class opened_file {
public:
    using native = native_file;
    opened_file() = default;
    explicit opened_file(native handle);  // takes over `handle`; an invalid one makes a closed file
    ~opened_file();
    opened_file(opened_file&& other) noexcept;
    opened_file& operator=(opened_file&& other) noexcept;
    opened_file(const opened_file&) = delete;
    opened_file& operator=(const opened_file&) = delete;

    bool is_open() const;
    native get() const { return handle_; }
    native release();  // hands the file over to the caller, who closes it

private:
    static constexpr native closed = no_native_file;
    native handle_ = closed;
};

// Which file an opened file is, whatever name led to it: the device and inode on POSIX, the volume serial
// number and file index on Windows.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator<(const file_identity& other) const {
        return std::tie(volume, index) < std::tie(other.volume, other.index);
    }
    bool operator==(const file_identity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// What a name leads to.
enum class file_kind {
    missing,  // nothing of that name
    regular,  // a regular file
    other,    // a folder, a device, a FIFO...
    unknown,  // the name could not be looked up (a way out of the folder, no permission...)
};

// Opens `relative` beneath the folder `folder` for reading and returns it only when it is a regular file,
// resolving links and ".." segments only as long as they stay beneath that folder: an absolute name, a
// drive or network name or a way out fails. Never blocks on a FIFO or a device. Closed otherwise.
opened_file open_regular_file_beneath(const opened_file& folder, const std::string& relative);

// What `relative` leads to beneath `folder`, confined as open_regular_file_beneath; opens nothing that
// could have effects of its own.
file_kind kind_beneath(const opened_file& folder, const std::string& relative);

// Opens `path` as named (links followed) for reading, only when it is a regular file, without blocking on a
// FIFO or a device. Closed otherwise.
opened_file open_regular_file(const std::string& path);

// Opens the folder of `file` (the current folder, when the name holds no folder) as the folder for
// open_regular_file_beneath; closed on failure.
opened_file open_folder_of(const std::string& file);

// Opens the folder of the output `file` (the current folder for a bare name) once for a conversion, so that
// its files are made and committed through it: a folder renamed or replaced by a link meanwhile is not
// written. Closed where the platform reaches the outputs by name (Windows) or the folder cannot be opened.
opened_file open_output_folder_of(const std::string& file);

// Reads up to `size` bytes at `offset`; the number read, 0 at the end or on an error.
std::size_t read_at(const opened_file& file, void* buffer, std::size_t size, std::uint64_t offset);
// The file's size in bytes; 0 when it cannot be told.
std::uint64_t size_of(const opened_file& file);
std::optional<file_identity> identity_of(const opened_file& file);

// What the name `path` itself is (a link is not followed) and, for a regular file, its identity.
struct path_status {
    file_kind kind = file_kind::unknown;
    std::optional<file_identity> identity;
};
path_status status_of(const std::string& path);
