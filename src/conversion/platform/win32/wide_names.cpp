/*
 * Converts names between UTF-8 or another code page and UTF-16, and builds the prefixed full paths
 * that file calls take. Each conversion calls the system twice, once to measure and once to fill.
 * Failure is reported as an empty string, the same result as for empty input, so callers test for
 * empty before using a name.
 */
#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <climits>

std::wstring wide_from(const std::string& bytes, unsigned int code_page) {
    // The system call takes its lengths as int.
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
    return text;
}

std::string narrow_from(const std::wstring& text, unsigned int code_page) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // UTF-8 takes no default character: every UTF-16 text but a lone surrogate has a UTF-8 form.
    BOOL* lossy_flag = code_page == CP_UTF8 ? nullptr : &lossy;
    // Without WC_NO_BEST_FIT_CHARS a character could turn into a similar one and the name would
    // mean another file.
    const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int length =
        WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, lossy_flag);
    if (length <= 0 || lossy) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(code_page, flags, text.data(), size, bytes.data(), length, nullptr, lossy_flag);
    return lossy ? std::string() : bytes;
}

std::wstring long_path(const std::wstring& path) {
    if (path.empty()) return {};
    // An already prefixed path is kept, so that the prefix is not added twice.
    if (path.rfind(L"\\\\?\\", 0) == 0) return path;
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    // The measured length counts the terminating null, the written one does not; written >= length
    // means the path grew between the calls.
    if (written == 0 || written >= length) return {};
    full.resize(written);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    // "\\server\share\a" becomes "\\?\UNC\server\share\a".
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring wide_name(const std::string& name) {
    return wide_from(name, CP_UTF8);
}

std::wstring long_path(const std::string& path) {
    const std::wstring wide = wide_name(path);
    return wide.empty() ? std::wstring() : long_path(wide);
}
