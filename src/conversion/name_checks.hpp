#pragma once

#include <string>

// The message that rejects the pair of file names, or nullptr when both carry their extensions. A name
// holding a NUL byte is malformed: the system would read it only up to that byte.
// Lengths and extensions are compared in bytes, so multi-byte names are measured as they are stored.
const char* file_name_rejection(const std::string& in_filename, const std::string& out_filename);
