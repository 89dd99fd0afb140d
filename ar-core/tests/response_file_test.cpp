/*
 * Tests the splitting of response file text with a table of inputs and expected words, covering
 * quotes, separators, empty words and a quote left open.
 */
#include "ar-core/src/response_file.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ar_core {
namespace {

TEST(ResponseFile, Splitting) {
    struct ResponseSplitCase {
        std::string_view text;
        std::vector<std::string> words;
    };
    const ResponseSplitCase cases[] = {
        {"-o \"out file.prg\"", {"-o", "out file.prg"}},
        {" \t\r\n\f ", {}},
        {"", {}},
        {"a\"b c\"d", {"ab cd"}},
        {"C:\\lib\\x.a \\\"", {"C:\\lib\\x.a", "\\"}},  // a backslash escapes nothing
        {"'it\"s here' \"don't\"", {"it\"s here", "don't"}},
        {"a \"\" '' b", {"a", "b"}},
        {"x \"unterminated  quote\n y", {"x", "unterminated  quote\n y"}},
        {"one\ntwo\r\nthree", {"one", "two", "three"}},
    };
    for (const ResponseSplitCase& c : cases) {
        // Shows the input when a case fails, since all cases share one check and the loop goes on
        // after a failure.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_response_file(c.text), c.words);
    }
}

} // namespace
} // namespace ar_core
