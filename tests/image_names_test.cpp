// The names of the images made beside the OBJ, where the OBJ's own name leaves no room for their suffix.
#include "materials/image_names.hpp"
#include "run_binary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

bool is_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

// A long stem in UTF-8 is shortened between characters: on Windows a name cut inside one has no UTF-16
// form, and the image could not be written.
TEST(ImageNames, LongStemsAreShortenedBetweenCharacters) {
    scratch_folder work;
    std::string stem;
    for (int i = 0; i < 90; ++i) stem += "\xE9\xB8\xAD";  // 鸭, three bytes
    const std::string folder = work.path().string() + "/";
    for (const char* kind : {"_metallic_0", "_roughness_0", "_1"}) {
        SCOPED_TRACE(kind);
        image_file_names names(output_names(folder + "m.obj"), {});
        const auto chosen = names.choose(stem + kind, ".png");
        ASSERT_TRUE(chosen);
        EXPECT_LE(chosen->name.size(), 255u);
        EXPECT_TRUE(is_utf8(chosen->name)) << chosen->name;
        EXPECT_EQ(chosen->name.substr(chosen->name.size() - 4), ".png");
    }
}
