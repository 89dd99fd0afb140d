/*
 * Checks the white space test for single code points, and the trimming of UTF-8 text that must
 * recognize the same wide spaces from their bytes at either end.
 */
#include "host/src/whitespace.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(UnicodeWhitespace, CodePointsOfTheProperty) {
    struct WhitespacePointCase {
        char32_t c;
        bool space;
    };
    // Several false cases sit right beside a true one to catch ranges that are one too wide: 0x08
    // and 0x0E around tab to carriage return, 0x84 before 0x85, 0x200B after 0x200A.
    const WhitespacePointCase cases[] = {
        {U' ', true},      {U'\t', true},     {U'\n', true},     {U'\v', true},
        {U'\f', true},     {U'\r', true},     {0x85, true},      {0xA0, true},
        {0x1680, true},    {0x2000, true},    {0x200A, true},    {0x2028, true},
        {0x2029, true},    {0x202F, true},    {0x205F, true},    {0x3000, true},
        {U'a', false},     {0x08, false},     {0x0E, false},     {0x1F, false},
        {0x200B, false},   {0x180E, false},   {0xFEFF, false},   {0x84, false},
        {0x2FFF, false},   {0x1F600, false},
    };
    for (const WhitespacePointCase& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(host::is_unicode_whitespace(c.c), c.space);
    }
}

TEST(UnicodeWhitespace, TrimsWideSpacesAtBothEndsButNotBrokenBytes) {
    struct WhitespaceTrimCase {
        std::string_view text;
        std::string_view trimmed;
    };
    const WhitespaceTrimCase cases[] = {
        {"\u3000 a b\u00A0\t", "a b"},
        {"a\u2028", "a"},
        {"\u205F\u205F", ""},
        // An ill-formed tail and a lone continuation byte stay.
        {"a\xE3\x80", "a\xE3\x80"},
        {"\x80 a", "\x80 a"},
        // U+00A1 shares its last byte pattern with no space.
        {"a\u00A1", "a\u00A1"},
    };
    for (const WhitespaceTrimCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::trim_unicode_whitespace(c.text), c.trimmed);
    }
}

}  // namespace
