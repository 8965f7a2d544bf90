// Names of parameterised cases, which GoogleTest takes only of letters,
// digits and underscores.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

inline std::string testNameOf(const std::string& description) {
    std::string name;
    for (char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names each case of a parameterised test after its member `name`.
struct NameOfCase {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return testNameOf(info.param.name);
    }
};
