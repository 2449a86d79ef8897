/*
 * Fills three global strings from the command line, then from the configuration file named there.
 * Both sources go through one variables_map: store only records values in it, and notify copies
 * them to the bound strings. An exception from either source ends in the handlers of
 * `parse_options`, which print a line and return normally.
 */
#include "options.hpp"

#include "configuration_file.hpp"
#include "configuration_text.hpp"
#include "native_text.hpp"

#include <boost/program_options.hpp>

#include <exception>
#include <iostream>
#include <sstream>

namespace po = boost::program_options;

std::string g_import_file;
std::string g_export_file;
std::string g_cfg_file;

namespace {

constexpr char generic_caption[] = "\xBB\xF9\xB1\xBE\xD0\xC5\xCF\xA2";  // 基本信息
constexpr char help_description[] = "\xB0\xEF\xD6\xFA";                 // 帮助
constexpr char conversion_caption[] =                                   // 格式转换：gltf2obj
    "\xB8\xF1\xCA\xBD\xD7\xAA\xBB\xBB\xA3\xBAgltf2obj";
constexpr char import_description[] = "\xB6\xC1\xC8\xEB.gltf\xCE\xC4\xBC\xFE";  // 读入.gltf文件
constexpr char export_description[] = "\xD0\xB4\xB3\xF6.obj\xCE\xC4\xBC\xFE";   // 写出.obj文件
constexpr char cfg_description[] = "cfg\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE";       // cfg配置文件

// The configuration file is optional: it is read only when --cfg was given, and silently skipped when it
// does not open. Options already stored from the command line are kept, because none is composing.
void store_config_file(const po::options_description& config_file_options, po::variables_map& vm) {
    if (vm.count("cfg") == 0) return;
    const std::optional<std::string> bytes = read_configuration_file(g_cfg_file);
    if (!bytes) return;
    std::istringstream text(configuration_text(*bytes));
    // With false as the last argument, a name in the file that is not a declared option throws.
    // That happens before the notify below, so the strings keep the command line's values and take
    // nothing from the file.
    po::store(po::parse_config_file(text, config_file_options, false), vm);
    po::notify(vm);
}

}  // namespace

void parse_options(const std::vector<std::string>& arguments) {
    try {
        po::options_description generic(generic_caption);
        generic.add_options()("help,h", help_description);

        po::options_description sub_options(conversion_caption);
        // clang-format off
        sub_options.add_options()
            ("ImportFile", po::value<std::string>(&g_import_file), import_description)
            ("ExportFile", po::value<std::string>(&g_export_file), export_description)
            ("cfg", po::value<std::string>(&g_cfg_file), cfg_description);
        // clang-format on

        po::options_description cmdline_options;
        cmdline_options.add(generic).add(sub_options);
        po::options_description config_file_options;
        config_file_options.add(generic).add(sub_options);

        po::variables_map vm;
        // Left empty on purpose of the parse below: with no positions declared, an argument that
        // belongs to no option is an error.
        po::positional_options_description p;
        po::store(po::command_line_parser(arguments).options(cmdline_options).positional(p).run(), vm);
        // Must run before the configuration file is looked for, since this is what writes
        // `g_cfg_file`. When the parse above throws, it is skipped and all three strings stay as
        // they were.
        po::notify(vm);

        store_config_file(config_file_options, vm);
    } catch (const std::exception& e) {
        // The message can quote an argument, which is held in the program's encoding, so it is
        // converted for the console.
        std::cerr << "error: " << console_text(e.what()) << std::endl;
    } catch (...) {
        std::cerr << "Exception of unknown type!" << std::endl;
    }
}
