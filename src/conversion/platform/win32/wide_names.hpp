#pragma once
// Names as the Win32 calls take them. The program keeps every name in UTF-8: the names a user gives (the
// UTF-16 command line, a configuration file) are converted at the edge (driver/native_text.hpp), and the
// names inside a model are UTF-8 already, so a path joined from both is one text. Every file call takes
// UTF-16, with the "\\?\" prefix so that paths longer than MAX_PATH work. Windows only.

#include <string>

// `bytes` read in `code_page` (CP_UTF8, CP_ACP); "" when they are not valid text in it.
std::wstring wide_from(const std::string& bytes, unsigned int code_page);
// `text` written in `code_page`; "" when it cannot be written there exactly.
std::string narrow_from(const std::wstring& text, unsigned int code_page);

// A name as the program keeps it (UTF-8), in UTF-16; "" when it is not valid UTF-8.
std::wstring wide_name(const std::string& name);

// The full path of `path` (a name as the program keeps it, relative to the current folder or absolute)
// with the "\\?\" (or "\\?\UNC\") prefix; "" when it cannot be made.
std::wstring long_path(const std::string& path);
// The same for a path already in UTF-16.
std::wstring long_path(const std::wstring& path);
