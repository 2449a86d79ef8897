#include "native_text.hpp"

#include "platform/win32/wide_names.hpp"

#include <windows.h>

#include <climits>

namespace {

bool separates(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The command line split as the C runtime splits it for main: the program's name up to the first space or
// tab outside double quotes, then the arguments, spaces and tabs between them, double quotes around spaces,
// 2n backslashes before a quote giving n and the quote delimiting, 2n+1 giving n and a literal quote, and
// "" inside quotes a literal quote. Not CommandLineToArgvW: shell32 would bring the shell's and the window
// manager's libraries into every start of the program.
std::vector<std::wstring> split_command_line(const wchar_t* at) {
    std::vector<std::wstring> arguments(1);
    for (bool quoted = false; *at != L'\0' && (quoted || !separates(*at)); ++at) {
        if (*at == L'"')
            quoted = !quoted;
        else
            arguments[0] += *at;
    }
    for (;;) {
        while (separates(*at)) ++at;
        if (*at == L'\0') return arguments;
        std::wstring argument;
        bool quoted = false;
        while (*at != L'\0' && (quoted || !separates(*at))) {
            std::size_t backslashes = 0;
            for (; *at == L'\\'; ++at) ++backslashes;
            if (*at != L'"') {
                argument.append(backslashes, L'\\');
                if (*at != L'\0' && (quoted || !separates(*at))) argument += *at++;
                continue;
            }
            argument.append(backslashes / 2, L'\\');
            if (backslashes % 2 == 1) {
                argument += *at++;
            } else if (quoted && at[1] == L'"') {
                argument += L'"';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
        }
        arguments.push_back(argument);
    }
}

}  // namespace

std::vector<std::string> command_line_arguments(int, const char* const[]) {
    const std::vector<std::wstring> wide = split_command_line(GetCommandLineW());
    // A lone surrogate has no UTF-8 form: the argument becomes "", which names no file.
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < wide.size(); ++i) arguments.push_back(narrow_from(wide[i], CP_UTF8));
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
