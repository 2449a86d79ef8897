/*
 * Paths are held in UTF-16 and other text in UTF-8, so this code converts names on their way into
 * and out of std::filesystem, and also wraps file replacement and the console test.
 */
#include "system_text.hpp"

#include "platform/win32/wide_names.hpp"

#include <windows.h>

std::filesystem::path path_of(const std::string& bytes) {
    return std::filesystem::path(wide_from(bytes, CP_UTF8));
}

std::string bytes_of(const std::filesystem::path& path) {
    return narrow_from(path.native(), CP_UTF8);
}

bool replace_file(const std::filesystem::path& staged, const std::filesystem::path& target) {
    // Write-through makes the call return only once the move is on disk. Copying is not allowed,
    // so a move to another volume fails.
    return MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string utf8_from_gbk(const std::string& gbk) {
    constexpr UINT gbk_code_page = 936;
    const std::wstring text = wide_from(gbk, gbk_code_page);
    // Nothing out of non-empty input means the conversion failed; the original bytes are handed
    // back so the text is not lost.
    if (text.empty() && !gbk.empty()) return gbk;
    return narrow_from(text, CP_UTF8);
}

bool standard_error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
