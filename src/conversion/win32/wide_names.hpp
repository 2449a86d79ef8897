#pragma once
// Names as the Win32 calls take them. The names a user gives (command line, configuration file) are bytes
// in the ANSI code page, as the console hands them over (936 on a Chinese system); the names inside a
// model are UTF-8. Every file call takes UTF-16, with the "\\?\" prefix so that paths longer than MAX_PATH
// work. Windows only.

#include <string>

// `bytes` read in `code_page` (CP_ACP, CP_UTF8); "" when they are not valid text in it.
std::wstring wide_from(const std::string& bytes, unsigned int code_page);
// `text` written in `code_page`; "" when it cannot be written there exactly.
std::string narrow_from(const std::wstring& text, unsigned int code_page);

// The full path of `path` (ANSI code page bytes, relative to the current folder or absolute) with the
// "\\?\" (or "\\?\UNC\") prefix; "" when it cannot be made.
std::wstring long_path(const std::string& path);
// The same for a path already in UTF-16.
std::wstring long_path(const std::wstring& path);
