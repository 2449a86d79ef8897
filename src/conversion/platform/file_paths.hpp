#pragma once
// Taking path names apart and putting them together the way the platform reads them. Names are the bytes
// the user gave (on Windows, UTF-8 converted from the UTF-16 command line); names from inside a model are
// UTF-8. One implementation per platform (platform/file_paths_posix.cpp, platform/file_paths_win32.cpp).

#include <cstddef>
#include <string>

// The path up to and including its last folder separator, as the importer splits it before appending a
// URI; "" when the name holds no separator.
std::string folder_prefix_of(const std::string& path);

// The folder a file is in: "." for a bare name.
std::string folder_of(const std::string& path);

// The last component of a path: "m.obj" of "out/m.obj".
std::string file_name_of(const std::string& path);

// The longest file name, in bytes, that a folder entry can hold here; a name made up by this program is
// cut to it.
std::size_t longest_file_name();

// The file `inside`, a UTF-8 name relative to the folder of `in_filename`, named relative to the folder of
// `out_filename` with '/' between its parts, in UTF-8, as an MTL next to that file refers to it; on
// Windows, its absolute path when it is on another drive than the OBJ; `inside` itself when no such name
// can be made.
std::string relative_to_output(const std::string& in_filename, const std::string& inside,
                               const std::string& out_filename);
