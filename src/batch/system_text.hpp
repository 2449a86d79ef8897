#pragma once
// Names and texts as this system holds them. One implementation per platform (system_text_posix.cpp,
// system_text_win32.cpp).

#include <filesystem>
#include <string>

// A path named by bytes, as the program keeps names (on Windows, UTF-8 from the UTF-16 command line), and
// back.
std::filesystem::path path_of(const std::string& bytes);
std::string bytes_of(const std::filesystem::path& path);

// Puts `staged` in place of `target` in one step; false when it cannot.
bool replace_file(const std::filesystem::path& staged, const std::filesystem::path& target);

// The GBK (code page 936) text `gbk` in UTF-8; the bytes unchanged when they are not GBK.
std::string utf8_from_gbk(const std::string& gbk);

// True when standard error shows on a terminal (or console) that a progress line can be redrawn on.
bool standard_error_is_terminal();
