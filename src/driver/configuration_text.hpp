#pragma once
// The text of a configuration file as Windows editors save it. Notepad writes UTF-8 without a byte order
// mark by default, UTF-8 with one on request, and UTF-16 ("Unicode") always with one; older editors and
// files write the system's code page. The options library reads bytes and would take a byte order mark
// for the start of the first option's name.

#include <string>

// `bytes`, the file's content, as names in the program's encoding: UTF-16 with a byte order mark (either
// order) becomes UTF-8, each unpaired surrogate U+FFFD; a UTF-8 byte order mark is dropped; other text that
// is valid UTF-8 is kept; anything else is text in the system's code page (names_from_local_text).
std::string configuration_text(const std::string& bytes);

// Whether `bytes` are UTF-8 throughout: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool is_valid_utf8(const std::string& bytes);
