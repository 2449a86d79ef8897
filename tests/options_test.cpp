// Command lines and configuration files, run through the real binary: every byte of both streams, the
// exit status and the files left behind.
#include "messages.hpp"
#include "named_cases.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace msg = gltf2obj_messages;

namespace {

// Passed by its path in the source tree and not copied, so the work folder holds only run.cfg and
// what the program writes.
const std::string cube = source_path("examples/cube/cube.gltf").string();

struct option_case {
    const char* name;
    std::vector<std::string> args;
    // Without a value no file is written, which differs from writing an empty one.
    std::optional<std::string> cfg;  // written as run.cfg in the work folder
    std::string out;
    std::string err;
    int status;
    // The complete set: a leftover file fails the case just as a missing one does.
    std::set<std::string> files;  // the work folder afterwards
};

// `utf8` as UTF-16 with its byte order mark, in either byte order, as Notepad saves "Unicode" text.
std::string utf16_with_mark(const std::string& utf8, bool big_endian) {
    // The input must be well-formed UTF-8, as the sequence lengths below are taken from lead bytes
    // without further checks.
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // Writes one 16-bit unit: 0x8F93 becomes 8F 93 in big-endian order and 93 8F in little-endian.
    const auto append_unit = [&](unsigned int unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces build a string from two characters, which keeps zero bytes. Every ASCII
        // letter has one in UTF-16, and a C string would end there.
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    };
    // There is no step in the header because i advances by a whole sequence at the end of the
    // body.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone tells the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the lead byte's payload bits: for three bytes the mask is 0x0F, so
        // E8 gives 8.
        unsigned int c = length == 1 ? lead : lead & (0x7F >> length);
        // Each further byte adds six bits. For E8 BE 93 the value goes from 8 to 0x23E and then to
        // 0x8F93.
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        // Code points past 16 bits need a surrogate pair. U+1F986 less 0x10000 is 0xF986; its
        // upper ten bits, 0x3E, give D83E and its lower ten, 0x186, give DD86. The high half comes
        // first in either byte order; only the bytes within a unit are swapped.
        if (c >= 0x10000) {
            append_unit(0xD800 + ((c - 0x10000) >> 10));
            append_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            append_unit(c);
        }
        i += length;
    }
    return bytes;
}

// The MTL takes its name from the OBJ, so a case that exports under another name needs its own
// set.
const std::set<std::string> converted{"out.obj", "out.mtl"};
// The configuration file is still there after the run, so it has to be listed too.
const std::set<std::string> converted_with_cfg{"out.obj", "out.mtl", "run.cfg"};

// The status follows the conversion: 0 for success, 1 for a rejected name, 2 for a model that
// cannot be read. An options error adds its line to standard error but sets no status itself; it
// costs the values it discards, so a run ends with 1 when the input name was among them. A
// repeated option in the file is an error only if the command line has not already given it:
// compare the repeated ExportFile with the repeated ImportFile.
std::vector<option_case> option_cases() {
    const std::string ok = line(msg::export_succeeded);
    const std::string no_input_name = line(msg::input_name_malformed);
    const std::string unreadable = line(msg::import_failed);
    // The output name is relative, so it lands in the work folder, where the files are counted.
    const std::string cfg_names = "ImportFile=" + cube + "\nExportFile=out.obj\n";
    return {
        // An absent cfg is not an error: nothing on standard error.
        {"NoArguments", {}, std::nullopt, no_input_name, "", 1, {}},
        {"BothNames", {"--ImportFile", cube, "--ExportFile", "out.obj"}, std::nullopt, ok, "", 0, converted},
        {"ValuesAfterEquals",
         {"--ImportFile=" + cube, "--ExportFile=out.obj"},
         std::nullopt,
         ok,
         "",
         0,
         converted},
        {"UniquePrefixes", {"--Imp", cube, "--Exp", "out.obj"}, std::nullopt, ok, "", 0, converted},
        {"HelpIsSilent",
         {"--help", "--ImportFile", cube, "--ExportFile", "out.obj"},
         std::nullopt,
         ok,
         "",
         0,
         converted},
        {"ShortHelpIsSilent",
         {"-h", "--ImportFile", cube, "--ExportFile", "out.obj"},
         std::nullopt,
         ok,
         "",
         0,
         converted},
        {"MissingModel",
         {"--ImportFile", "m.gltf", "--ExportFile", "m.obj"},
         std::nullopt,
         unreadable,
         "",
         2,
         {}},
        // Errors of the command line: reported as the options library words them; nothing is kept.
        {"NamesAreCaseSensitive",
         {"--importfile", cube, "--ExportFile", "out.obj"},
         std::nullopt,
         no_input_name,
         "error: unrecognised option '--importfile'\n",
         1,
         {}},
        {"PositionalArgument",
         {cube},
         std::nullopt,
         no_input_name,
         "error: too many positional options have been specified on the command line\n",
         1,
         {}},
        {"OptionTwice",
         {"--ImportFile", cube, "--ImportFile", cube, "--ExportFile", "out.obj"},
         std::nullopt,
         no_input_name,
         "error: option '--ImportFile' cannot be specified more than once\n",
         1,
         {}},
        {"MissingValue",
         {"--ExportFile", "out.obj", "--ImportFile"},
         std::nullopt,
         no_input_name,
         "error: the required argument for option '--ImportFile' is missing\n",
         1,
         {}},
        {"ValueForHelp",
         {"--help=yes"},
         std::nullopt,
         no_input_name,
         "error: option '--help' does not take any arguments\n",
         1,
         {}},
        {"PrefixesAreCaseSensitive",
         {"--Cfg", "x"},
         std::nullopt,
         no_input_name,
         "error: unrecognised option '--Cfg'\n",
         1,
         {}},
        // The configuration file.
        {"CfgSuppliesNames", {"--cfg", "run.cfg"}, cfg_names, ok, "", 0, converted_with_cfg},
        {"CommandLineWinsOverCfg",
         {"--cfg", "run.cfg", "--ExportFile", "mine.obj"},
         cfg_names,
         ok,
         "",
         0,
         {"mine.obj", "mine.mtl", "run.cfg"}},
        {"CommandLineWinsEvenOverARepeatedCfgOption",
         {"--cfg=run.cfg", "--ExportFile", "out.obj"},
         ("ImportFile=" + cube + "\nExportFile=a.obj\nExportFile=b.obj\n"),
         ok,
         "",
         0,
         converted_with_cfg},
        {"CfgThatDoesNotOpen",
         {"--cfg", "absent.cfg", "--ImportFile", cube, "--ExportFile", "out.obj"},
         std::nullopt,
         ok,
         "",
         0,
         converted},
        {"CfgWithComments",
         {"--cfg", "run.cfg"},
         ("# names\n\nImportFile = " + cube + "\nExportFile=out.obj # here\n"),
         ok,
         "",
         0,
         converted_with_cfg},
        // Files as Windows editors save them: a byte order mark is not part of the first name, UTF-16 becomes
        // UTF-8, CR LF ends a line; other bytes are names as they are.
        {"CfgUtf8WithMark", {"--cfg", "run.cfg"}, "\xEF\xBB\xBF" + cfg_names, ok, "", 0, converted_with_cfg},
        {"CfgUtf8WithMarkAndError",
         {"--cfg", "run.cfg", "--ImportFile", cube, "--ExportFile", "out.obj"},
         "\xEF\xBB\xBFVerbose=1\n",
         ok,
         "error: unrecognised option 'Verbose'\n",
         0,
         converted_with_cfg},
        {"CfgUtf16LittleEndianCrLf",
         {"--cfg", "run.cfg"},
         utf16_with_mark("ImportFile=" + cube + "\r\nExportFile=\u8F93\u51FA \U0001F986.obj\r\n", false),
         ok,
         "",
         0,
         {"\u8F93\u51FA \U0001F986.obj", "\u8F93\u51FA \U0001F986.mtl", "run.cfg"}},
        {"CfgUtf16BigEndian",
         {"--cfg", "run.cfg"},
         utf16_with_mark(cfg_names, true),
         ok,
         "",
         0,
         converted_with_cfg},
        {"CfgUtf16WithoutNames", {"--cfg", "run.cfg"}, "\xFF\xFE", no_input_name, "", 1, {"run.cfg"}},
        {"CfgUtf8WithoutMark",
         {"--cfg", "run.cfg"},
         "ImportFile=" + cube + "\r\nExportFile=\u8F93\u51FA.obj\r\n",
         ok,
         "",
         0,
         {"\u8F93\u51FA.obj", "\u8F93\u51FA.mtl", "run.cfg"}},
        {"CfgOtherBytesAreNames",
         {"--cfg", "run.cfg"},
         "ImportFile=" + cube + "\nExportFile=\xCA\xE4\xB3\xF6.obj\n",  // 输出 in GBK
         ok,
         "",
         0,
         {"\xCA\xE4\xB3\xF6.obj", "\xCA\xE4\xB3\xF6.mtl", "run.cfg"}},
        // Errors in the file keep the command line's values; the conversion's status is the run's status.
        {"CfgInvalidLine",
         {"--cfg", "run.cfg", "--ImportFile", cube, "--ExportFile", "out.obj"},
         "garbage\n",
         ok,
         "error: the options configuration file contains an invalid line 'garbage'\n",
         0,
         converted_with_cfg},
        {"CfgUnknownOption",
         {"--cfg", "run.cfg", "--ImportFile", cube, "--ExportFile", "out.obj"},
         "Verbose=1\n",
         ok,
         "error: unrecognised option 'Verbose'\n",
         0,
         converted_with_cfg},
        {"CfgOptionTwice",
         {"--cfg", "run.cfg", "--ExportFile", "out.obj"},
         ("ImportFile=" + cube + "\nImportFile=" + cube + "\n"),
         no_input_name,
         "error: option 'ImportFile' cannot be specified more than once\n",
         1,
         {"run.cfg"}},
        {"CfgErrorLeavesNoFileValues",
         {"--cfg", "run.cfg", "--ExportFile", "out.obj"},
         ("ImportFile=" + cube + "\nbad line\n"),
         no_input_name,
         "error: the options configuration file contains an invalid line 'bad line'\n",
         1,
         {"run.cfg"}},
    };
}

// Keeps failure messages to the case's name; the arguments and expected streams would swamp them.
void PrintTo(const option_case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

class CommandLine : public testing::TestWithParam<option_case> {};

// Each case gets a folder of its own, so files from one run cannot satisfy or spoil another's
// expected set.
TEST_P(CommandLine, GivesItsStreamsStatusAndFiles) {
    const option_case& c = GetParam();
    scratch_folder work;
    // This has to come before the run, and the name must match the one the cases pass with --cfg.
    if (c.cfg) write_bytes(work.path() / "run.cfg", *c.cfg);
    // The work folder is given to the run so that the relative names in the arguments and in
    // run.cfg lead there.
    const run_result r = run_gltf2obj(c.args, work.path());
    // The four checks do not stop at the first failure, so one run shows the streams, the status
    // and the files together, and a wrong status can be read beside its error text.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Compared as sets, so the order in which the folder is listed does not matter.
    EXPECT_EQ(files_in(work.path()), c.files);
}

// The table is built by a function because many rows join the cube's path or convert text to
// UTF-16 at run time.
INSTANTIATE_TEST_SUITE_P(Options, CommandLine, testing::ValuesIn(option_cases()), by_case_name());
