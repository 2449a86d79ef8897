#pragma once
// Text at the program's edges, in the encoding the program keeps names in. On POSIX names are bytes,
// passed on as given. On Windows names are kept as UTF-8 between the edges and become UTF-16 at every file
// call, so that any name the file system holds can be given: the command line is taken as UTF-16, and
// text in the system's code page (a configuration file saved so) is converted. One implementation per
// platform (native_text_posix.cpp, native_text_win32.cpp).

#include <string>
#include <vector>

// The arguments after the program's name, as names. On Windows they are read from the UTF-16 command line,
// not from `argv`, whose bytes can spell only the system's code page.
std::vector<std::string> command_line_arguments(int argc, const char* const argv[]);

// `bytes` in the system's code page, as names: unchanged on POSIX.
std::string names_from_local_text(const std::string& bytes);

// Names (within a message) as bytes for the console, in the encoding it was given them in: unchanged on
// POSIX; the system's code page on Windows, a character it lacks written as '?'.
std::string console_text(const std::string& names);
