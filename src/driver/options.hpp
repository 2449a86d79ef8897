#pragma once

#include <string>

// The values of the options ImportFile, ExportFile and cfg, written only by parse_options.
extern std::string g_import_file;
extern std::string g_export_file;
extern std::string g_cfg_file;

// Reads the options from the command line and then, when --cfg names a file that opens, from that file;
// the command line wins. An option error is reported as one line on standard error and never stops the
// run: the option-bound strings keep whatever was read before it.
void parse_options(int argc, const char* const argv[]);
