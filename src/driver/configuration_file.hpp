#pragma once
// Reading the configuration file named by --cfg. Its name is a name as the program keeps them; on Windows
// it becomes a UTF-16 name with the "\\?\" prefix, as every other file name, so that a path longer than
// MAX_PATH opens too. One implementation per platform (configuration_file_posix.cpp,
// configuration_file_win32.cpp).

#include <optional>
#include <string>

// The file's bytes; nothing when it does not open.
std::optional<std::string> read_configuration_file(const std::string& name);
