#pragma once

#include <string>
#include <vector>

// The values of the options ImportFile, ExportFile and cfg, written only by parse_options.
extern std::string g_import_file;
extern std::string g_export_file;
extern std::string g_cfg_file;

// Reads the options from the command line's arguments (after the program's name) and then, when --cfg
// names a file that opens, from that file (configuration_text.hpp); the command line wins. An option error is reported as one line on standard error and never stops the
// run: the option-bound strings keep whatever was read before it.
void parse_options(const std::vector<std::string>& arguments);
