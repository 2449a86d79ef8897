#pragma once
// Opening the configuration file named by --cfg. Its name is bytes as the user gave them; on Windows they
// are turned into a UTF-16 name with the "\\?\" prefix, as every other file name, so that a path longer
// than MAX_PATH opens too. One implementation per platform (configuration_file_posix.cpp,
// configuration_file_win32.cpp).

#include <fstream>
#include <string>

// The file opened for reading; a stream that failed to open when it does not open.
std::ifstream open_configuration_file(const std::string& name);
