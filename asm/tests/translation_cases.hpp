#pragma once

// A table row for translator tests: the heritage arguments and either the
// produced list or the failure message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/src/compat/arg_lists.hpp"

namespace asm_tool::testing {

struct TranslationCase {
    std::vector<std::string> args;
    std::vector<std::string> produced;  // unused when `failure` is set
    std::string failure = {};
};

inline std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text.append("[").append(arg).append("]");
    return text;
}

template <typename Translate>
void expect_translations(std::span<const TranslationCase> cases, Translate translate) {
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const Translation got = translate(c.args);
        if (!c.failure.empty()) {
            ASSERT_FALSE(got) << joined(*got);
            EXPECT_EQ(got.error(), c.failure);
        } else {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.produced);
        }
    }
}

}  // namespace asm_tool::testing
