// The result lines and the file-name checks, as tables of cases.
#include "messages.hpp"
#include "name_checks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace msg = gltf2obj_messages;

TEST(ExportResultLine, EveryCodeHasItsLine) {
    struct row {
        aiReturn code;
        std::string line;
    };
    const row rows[] = {
        {aiReturn_SUCCESS, "\xCE\xC4\xBC\xFE\xD0\xB4\xB3\xF6\xB3\xC9\xB9\xA6"},
        {aiReturn_FAILURE, "\xD0\xB4\xB3\xF6\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC"},
        {aiReturn_OUTOFMEMORY,
         "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xBB\xD3\xD0\xD7\xE3\xB9\xBB\xBF\xD5\xBC\xE4"},
        {_AI_ENFORCE_ENUM_SIZE,
         "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA"
         "4byte\xB4\xF3\xD0\xA1\xB5\xC4\xC3\xB6\xBE\xD9"},
        {static_cast<aiReturn>(-2), "wtf??"},
        {static_cast<aiReturn>(1), "wtf??"},
        {static_cast<aiReturn>(0x7FFFFFFE), "wtf??"},
    };
    for (const row& r : rows) EXPECT_EQ(export_result_line(r.code), r.line) << "code " << r.code;
}

TEST(FileNameRejection, ChecksLengthsAndExtensionsInBytesAndInOrder) {
    struct row {
        std::string in, out;
        const char* expected;  // nullptr: accepted
    };
    const row rows[] = {
        {"model.gltf", "model.obj", nullptr},
        {"a.gltf", "a.obj", nullptr},  // the shortest accepted names
        {"", "model.obj", msg::input_name_malformed},
        {".gltf", "model.obj", msg::input_name_malformed},
        {"gltf", "", msg::input_name_malformed},  // the output name is not looked at
        {"model.GLTF", "model.obj", msg::input_not_gltf},
        {"model.glb", "model.obj", msg::input_not_gltf},
        {"model.gltf ", "model.obj", msg::input_not_gltf},
        {"model.gltf", "", msg::output_name_malformed},
        {"model.gltf", ".obj", msg::output_name_malformed},
        {"model.gltf", "model.OBJ", msg::output_not_obj},
        {"model.gltf", "model.txt", msg::output_not_obj},
        {"model.glb", "model.txt", msg::input_not_gltf},  // both wrong: only the input is reported
        // Multi-byte names are measured in bytes: one GBK character (2 bytes) before the extension is enough.
        {"\xC4\xA3.gltf", "\xC4\xA3.obj", nullptr},          // 模.gltf, 模.obj in GBK
        {"\xE6\xA8\xA1.gltf", "\xE6\xA8\xA1.obj", nullptr},  // 模.gltf, 模.obj in UTF-8
        // A fullwidth full stop (U+FF0E, UTF-8 EF BC 8E) is not a dot: the last five bytes are "\x8Egltf".
        {"\xEF\xBC\x8Egltf", "m.obj", msg::input_not_gltf},
        {"m.gltf", "\xEF\xBC\x8Eobj", msg::output_not_obj},
    };
    for (const row& r : rows) {
        const char* got = file_name_rejection(r.in, r.out);
        EXPECT_EQ(got == nullptr ? std::string("(accepted)") : std::string(got),
                  r.expected == nullptr ? std::string("(accepted)") : std::string(r.expected))
            << "in '" << r.in << "' out '" << r.out << "'";
    }
}
