/*
 * Decides a file's encoding from its first bytes, then from whether the whole content is valid
 * UTF-8, and falls back to the system's code page. UTF-16 is decoded unit by unit, each code point
 * going through `append_utf8`; the other branches work on the bytes as a whole.
 */
#include "configuration_text.hpp"

#include "native_text.hpp"

#include <cstdint>

namespace {

constexpr char utf8_mark[] = "\xEF\xBB\xBF";
constexpr char32_t replacement_character = 0xFFFD;

bool starts_with(const std::string& bytes, const std::string& prefix) {
    return bytes.compare(0, prefix.size(), prefix) == 0;
}

// The lead byte carries the length and the top bits, each later byte six more bits: U+20AC becomes
// E2 82 AC. Surrogates are not checked here, so the caller must replace them first.
void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte order mark, in the byte order the mark gave; a last odd byte is dropped.
std::string utf8_from_utf16(const std::string& bytes, bool big_endian) {
    const auto unit_at = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    };
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unit_at(i);
        // A high surrogate counts only if a complete unit follows it; `i + 3` is that unit's last
        // byte.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t next = unit_at(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                append_utf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the unit after it is read on its own in the next
        // round.
        append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? replacement_character : unit);
    }
    return text;
}

}  // namespace

bool is_valid_utf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto continuation = static_cast<unsigned char>(bytes[i + k]);
            if ((continuation & 0xC0) != 0x80) return false;
            c = (c << 6) | (continuation & 0x3F);
        }
        // The smallest value that needs this length: E0 80 AF decodes to 0x2F, below 0x800, so it
        // is rejected as overlong.
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string configuration_text(const std::string& bytes) {
    if (starts_with(bytes, "\xFF\xFE")) return utf8_from_utf16(bytes, false);
    if (starts_with(bytes, "\xFE\xFF")) return utf8_from_utf16(bytes, true);
    // Must come before the validity test: the mark is itself valid UTF-8 and would be kept with
    // the text.
    if (starts_with(bytes, utf8_mark)) return bytes.substr(3);
    if (is_valid_utf8(bytes)) return bytes;
    return names_from_local_text(bytes);
}
