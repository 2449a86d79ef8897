#include "native_text.hpp"

#include "win32/wide_names.hpp"

#include <windows.h>

#include <shellapi.h>

#include <climits>

std::vector<std::string> command_line_arguments(int, const char* const[]) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    // A lone surrogate has no UTF-8 form: the argument becomes "", which names no file.
    for (int i = 1; i < count; ++i) arguments.push_back(narrow_from(std::wstring(wide[i]), CP_UTF8));
    LocalFree(wide);
    return arguments;
}

std::string names_from_local_text(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) return bytes;
    const int size = static_cast<int>(bytes.size());
    // Without MB_ERR_INVALID_CHARS: a byte the code page does not map becomes U+FFFD, and the rest is kept.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), length);
    return narrow_from(text, CP_UTF8);
}

std::string console_text(const std::string& names) {
    const std::wstring text = wide_from(names, CP_UTF8);
    if (text.empty() || text.size() > INT_MAX) return names;
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return names;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}
