#pragma once
// Tables of cases as parameterised tests, so that ctest lists each case under its own name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

// `text`'s words run together, each capitalised: "byte positions, padded" is BytePositionsPadded, a name
// gtest takes; a minus sign before a digit is spelt out.
inline std::string camel_case(const std::string& text) {
    std::string name;
    bool word_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool before_a_digit =
            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0;
        if (c == '-' && before_a_digit) {  // 1e-30 is not 1e30
            name += "Minus";
            word_start = false;
            continue;
        }
        if (c == '\'') continue;  // a node's matrix: NodesMatrix
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: a case's own `name` member, camel-cased.
struct by_case_name {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return camel_case(info.param.name);
    }
};
