// The result lines and the file-name checks, as tables of cases; and the shell tests' copy of the lines.
#include "messages.hpp"
#include "name_checks.hpp"
#include "named_cases.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace msg = gltf2obj_messages;

namespace {

struct result_code {
    const char* name;
    aiReturn code;
    std::string line;
};

void PrintTo(const result_code& c, std::ostream* os) {
    *os << "code " << c.code;
}

}  // namespace

class ExportResultLine : public testing::TestWithParam<result_code> {};

TEST_P(ExportResultLine, IsTheCodesLine) {
    EXPECT_EQ(export_result_line(GetParam().code), GetParam().line);
}

// Every code has a line, even one the library never returns.
INSTANTIATE_TEST_SUITE_P(
    Codes, ExportResultLine,
    testing::Values(
        result_code{"Success", aiReturn_SUCCESS, "\xCE\xC4\xBC\xFE\xD0\xB4\xB3\xF6\xB3\xC9\xB9\xA6"},
        result_code{"Failure", aiReturn_FAILURE, "\xD0\xB4\xB3\xF6\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC"},
        result_code{
            "OutOfMemory", aiReturn_OUTOFMEMORY,
            "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xBB\xD3\xD0\xD7\xE3\xB9\xBB\xBF\xD5\xBC\xE4"},
        result_code{"EnumSizeMarker", _AI_ENFORCE_ENUM_SIZE,
                    "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA"
                    "4byte\xB4\xF3\xD0\xA1\xB5\xC4\xC3\xB6\xBE\xD9"},
        result_code{"MinusTwo", static_cast<aiReturn>(-2), "wtf??"},
        result_code{"One", static_cast<aiReturn>(1), "wtf??"},
        result_code{"LargestUnknown", static_cast<aiReturn>(0x7FFFFFFE), "wtf??"}),
    by_case_name());

namespace {

struct name_pair {
    const char* name;
    std::string in, out;
    const char* expected;  // nullptr: accepted
};

void PrintTo(const name_pair& p, std::ostream* os) {
    *os << "in '" << p.in << "' out '" << p.out << "'";
}

std::string rejection_text(const char* line) {
    return line == nullptr ? std::string("(accepted)") : std::string(line);
}

}  // namespace

// Lengths and extensions are checked in bytes, the input's name first.
class FileNameRejection : public testing::TestWithParam<name_pair> {};

TEST_P(FileNameRejection, IsTheFirstRuleTheNamesBreak) {
    const name_pair& p = GetParam();
    EXPECT_EQ(rejection_text(file_name_rejection(p.in, p.out)), rejection_text(p.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameRejection,
    testing::Values(
        name_pair{"PlainNames", "model.gltf", "model.obj", nullptr},
        name_pair{"ShortestAcceptedNames", "a.gltf", "a.obj", nullptr},
        name_pair{"EmptyInput", "", "model.obj", msg::input_name_malformed},
        name_pair{"InputOfTheExtensionAlone", ".gltf", "model.obj", msg::input_name_malformed},
        name_pair{"ShortInputWithTheOutputNotLookedAt", "gltf", "", msg::input_name_malformed},
        name_pair{"InputExtensionInCapitals", "model.GLTF", "model.obj", msg::input_not_gltf},
        name_pair{"BinaryGltfInput", "model.glb", "model.obj", msg::input_not_gltf},
        name_pair{"InputWithATrailingSpace", "model.gltf ", "model.obj", msg::input_not_gltf},
        name_pair{"EmptyOutput", "model.gltf", "", msg::output_name_malformed},
        name_pair{"OutputOfTheExtensionAlone", "model.gltf", ".obj", msg::output_name_malformed},
        name_pair{"OutputExtensionInCapitals", "model.gltf", "model.OBJ", msg::output_not_obj},
        name_pair{"TextOutput", "model.gltf", "model.txt", msg::output_not_obj},
        name_pair{"BothWrongOnlyTheInputReported", "model.glb", "model.txt", msg::input_not_gltf},
        // Multi-byte names are measured in bytes: one GBK character (2 bytes) before the extension is enough.
        name_pair{"OneGbkCharacter", "\xC4\xA3.gltf", "\xC4\xA3.obj", nullptr},  // 模.gltf, 模.obj in GBK
        name_pair{"OneUtf8Character", "\xE6\xA8\xA1.gltf", "\xE6\xA8\xA1.obj",
                  nullptr},  // 模.gltf, 模.obj in UTF-8
        // A fullwidth full stop (U+FF0E, UTF-8 EF BC 8E) is not a dot: the last five bytes are "\x8Egltf".
        name_pair{"FullwidthStopBeforeGltf", "\xEF\xBC\x8Egltf", "m.obj", msg::input_not_gltf},
        name_pair{"FullwidthStopBeforeObj", "m.gltf", "\xEF\xBC\x8Eobj", msg::output_not_obj}),
    by_case_name());

namespace {

// NAME in a line that begins NAME=$'...', or nothing.
std::optional<std::string> assigned_name(const std::string& line) {
    const std::size_t equals = line.find("=$'");
    if (equals == 0 || equals == std::string::npos) return std::nullopt;
    const std::string name = line.substr(0, equals);
    const bool is_word =
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    return is_word ? std::optional<std::string>(name) : std::nullopt;
}

// The NAME=$'...' lines of a shell file, each value with its \xHH escapes turned into bytes. (Read by hand:
// GCC 12 warns inside std::regex in the sanitizer build.)
std::map<std::string, std::string> shell_byte_strings(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        const std::optional<std::string> name = assigned_name(l);
        if (!name) continue;
        const std::size_t begin = name->size() + 3;
        const std::size_t end = l.find('\'', begin);
        if (end == std::string::npos) continue;
        const std::string escaped = l.substr(begin, end - begin);
        std::string bytes;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped.compare(i, 2, "\\x") == 0 && i + 3 < escaped.size()) {
                bytes += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                bytes += escaped[i];
            }
        }
        values[*name] = bytes;
    }
    return values;
}

}  // namespace

// The shell tests compare the program's lines with their own copy (tests/support/result_lines.sh): the two
// must never drift apart.
TEST(ResultLines, TheShellTestsCopyIsTheProgramsLines) {
    const std::map<std::string, std::string> program_lines{
        {"input_name_malformed", msg::input_name_malformed},
        {"input_not_gltf", msg::input_not_gltf},
        {"output_name_malformed", msg::output_name_malformed},
        {"output_not_obj", msg::output_not_obj},
        {"import_failed", msg::import_failed},
        {"export_succeeded", msg::export_succeeded},
        {"export_failed", msg::export_failed},
        {"export_out_of_memory", msg::export_out_of_memory},
    };
    EXPECT_EQ(shell_byte_strings(read_bytes(source_path("tests/support/result_lines.sh"))), program_lines);
}
