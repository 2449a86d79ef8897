/*
 * Decides from the text of a name alone, without asking the system, whether Windows would take it
 * for a device or a stream. A whole path first has its drive prefix measured and skipped, then is
 * searched for ':' and cut at both kinds of separator, each part being matched against the device
 * names.
 */
#include "platform/win32/reserved_names.hpp"

#include <algorithm>
#include <array>

namespace {

wchar_t ascii_upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool is_port_digit(wchar_t c) {
    return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

// The part Windows matches against the device names: up to the first '.', trailing dots and spaces
// dropped as Windows drops them from a name.
std::wstring device_part_of(const std::wstring& component) {
    // "nul .tar.gz" is cut to "nul ", then "nul", and matched as "NUL"; a name without a dot is
    // kept whole.
    std::wstring part = component.substr(0, component.find(L'.'));
    while (!part.empty() && (part.back() == L' ' || part.back() == L'.')) part.pop_back();
    std::transform(part.begin(), part.end(), part.begin(), ascii_upper);
    return part;
}

bool is_separator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// The length of a drive prefix at the start of `path`: "\\?\" or "\\.\" and then "X:", or "X:" alone.
std::size_t drive_prefix_length(const std::wstring& path) {
    std::size_t start = 0;
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
        (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]))
        start = 4;
    const bool has_drive =
        path.size() >= start + 2 && path[start + 1] == L':' &&
        ((path[start] >= L'A' && path[start] <= L'Z') || (path[start] >= L'a' && path[start] <= L'z'));
    return has_drive ? start + 2 : start;
}

}  // namespace

bool is_device_name(const std::wstring& component) {
    static const std::array<const wchar_t*, 6> devices = {L"NUL", L"CON",    L"PRN",
                                                          L"AUX", L"CONIN$", L"CONOUT$"};
    const std::wstring part = device_part_of(component);
    if (std::find(devices.begin(), devices.end(), part) != devices.end()) return true;
    // The length is tested first, so part[3] exists, and "COM10" or "COM" alone stays a plain
    // name.
    return part.size() == 4 && (part.compare(0, 3, L"COM") == 0 || part.compare(0, 3, L"LPT") == 0) &&
           is_port_digit(part[3]);
}

bool names_device_or_stream(const std::wstring& path) {
    const std::size_t start = drive_prefix_length(path);
    // The search starts past the drive's own colon: "C:\a.bin" passes, "C:\a.bin:s" does not.
    if (path.find(L':', start) != std::wstring::npos) return true;
    for (std::size_t begin = start; begin <= path.size();) {
        std::size_t end = begin;
        while (end < path.size() && !is_separator(path[end])) ++end;
        // Doubled or trailing separators leave empty parts, which are skipped.
        if (end > begin && is_device_name(path.substr(begin, end - begin))) return true;
        begin = end + 1;
    }
    return false;
}
