#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace asm_core {

// A scan that steps several bytes at a time against its byte-by-byte
// reference: each pair is written at every offset of a text of about 150
// bytes made of each filler (so it lands on the first and last lane of every
// block, and across blocks and steps), and the scan is started at the text's
// start and around the pair.
inline void expect_scan_as_bytewise(
    std::initializer_list<std::string_view> fillers, std::initializer_list<std::string_view> pairs,
    const std::function<std::size_t(std::string_view, std::size_t)>& scan,
    const std::function<std::size_t(std::string_view, std::size_t)>& bytewise) {
    for (const std::string_view filler : fillers) {
        std::string base;
        while (base.size() < 150) base += filler;
        for (const std::string_view pair : pairs) {
            for (std::size_t at = 0; at + 1 < base.size(); ++at) {
                std::string text = base;
                text.replace(at, 2, pair);
                for (const std::size_t from : {std::size_t{0}, at > 0 ? at - 1 : 0, at, at + 1}) {
                    SCOPED_TRACE(testing::Message() << '"' << text << "\" from " << from);
                    ASSERT_EQ(scan(text, from), bytewise(text, from));
                }
            }
        }
    }
}

}  // namespace asm_core
