#pragma once
// Tables of cases as parameterised tests, so that ctest lists each case under its own name.
#include <gtest/gtest.h>

#include <string>

// The name generator for INSTANTIATE_TEST_SUITE_P: a case's own `name` member.
struct by_case_name {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
