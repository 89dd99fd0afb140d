#include "atari-text/src/unicode_upper.hpp"

#include <gtest/gtest.h>

#include <string>

namespace atari_text {
namespace {

TEST(UnicodeUpper, MapsEveryCharacterToItsFullUpperCase) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"main_Loop1", "MAIN_LOOP1"},
      {"", ""},
      {"stra\xC3\x9F" "e", "STRASSE"},                  // one letter becomes two
      {"\xEF\xAC\x81x", "FIX"},                         // the fi ligature
      {"\xC5\x89", "\xCA\xBCN"},                        // n preceded by apostrophe
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},         // three code points
      {"\xC2\xB5", "\xCE\x9C"},                         // micro sign to Greek Mu
      {"\xC3\xBF", "\xC5\xB8"},                         // y diaeresis leaves Latin-1
      {"\xC4\x80\xC4\x81", "\xC4\x80\xC4\x80"},         // every other code point maps
      {"\xC7\x86", "\xC7\x84"},                         // dz digraph
      {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},         // four-byte form (Deseret)
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                 // no case
      {"\xEE\x80\x80\xEE\x81\x81", "\xEE\x80\x80\xEE\x81\x81"},  // escape pairs stay
      {"a\xFF" "b\xC3", "A\xFF" "B\xC3"},               // malformed bytes are copied
      {"\xE0\x80\x80q", "\xE0\x80\x80Q"},               // an overlong form too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode_upper(c.text), c.upper);
  }
}

}  // namespace
}  // namespace atari_text
