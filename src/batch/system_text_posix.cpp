/*
 * Supplies the POSIX side of the system's names and texts: paths are plain bytes here and pass
 * through unchanged, while GBK text goes through iconv.
 */
#include "system_text.hpp"

#include <iconv.h>
#include <unistd.h>

#include <cstdio>

std::filesystem::path path_of(const std::string& bytes) {
    return std::filesystem::path(bytes);
}

std::string bytes_of(const std::filesystem::path& path) {
    return path.native();
}

// rename() replaces an existing target atomically, but fails when the two are on different file
// systems.
bool replace_file(const std::filesystem::path& staged, const std::filesystem::path& target) {
    return std::rename(staged.c_str(), target.c_str()) == 0;
}

std::string utf8_from_gbk(const std::string& gbk) {
    const iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return gbk;
    std::string utf8(gbk.size() * 2 + 4, '\0');  // a GBK character of two bytes is three in UTF-8
    char* in = const_cast<char*>(gbk.data());
    std::size_t in_left = gbk.size();
    char* out = utf8.data();
    std::size_t out_left = utf8.size();
    const bool converted = iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    // Text converted only in part is dropped in favour of the original bytes.
    if (!converted || in_left != 0) return gbk;
    // Cuts the unused room: five two-byte characters get 24 bytes and fill 15, leaving out_left at
    // 9.
    utf8.resize(utf8.size() - out_left);
    return utf8;
}

bool standard_error_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}
