/*
 * Checks how GST command lines become re-rov argument lists, with a row per input and either the
 * expected words or an error message.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(GstTranslator, FlagsFormsAndLeadingSources) {
    // Sources ahead of the first option move to the end, while later ones keep their place: a.s
    // b.s -NOSYM c.s puts c.s before a.s and b.s. --raw is added when no option has chosen the
    // output, and only once. Options match in either case but as whole words, so -BINARY is not
    // read as -BIN. An empty word after -BIN still counts as its value.
    const TranslationCase cases[] = {
        {{"prog.s", "-BIN", "out.prg"}, {"--dialect=gstasm", "--raw", "-o", "out.prg", "prog.s"}},
        {{"a.s", "b.s", "-NOSYM", "c.s"},
         {"--dialect=gstasm", "--strip", "c.s", "--raw", "a.s", "b.s"}},
        {{"x.s", "-NOLINK", "-nolink"}, {"--dialect=gstasm", "--raw", "x.s"}},
        {{"x.s", "-LINK"}, {"--dialect=gstasm", "--obj=gst", "x.s"}},
        {{"x.s"}, {"--dialect=gstasm", "--raw", "x.s"}},
        {{}, {"--dialect=gstasm", "--raw"}},
        // "-bin" before an option: no value, and the option is read in its turn.
        {{"-bin", "-sym", "x.s"}, {"--dialect=gstasm", "--raw", "--sym-locals", "x.s"}},
        {{"-LIST", "-NOBIN", "x.s"},
         {"--dialect=gstasm", "--listing", "--no-emit", "x.s", "--raw"}},
        {{"-list", "x.lst", "-noemit", "-nolist", "y"},
         {"--dialect=gstasm", "--listing=x.lst", "--no-emit", "y", "--raw"}},
        {{"x.s", "-BIN", "", "-LINK"}, {"--dialect=gstasm", "--raw", "-o", "", "--obj=gst", "x.s"}},
        {{"x.s", "-FOO"}, {}, "re-rov compat: unrecognised GST flag -FOO"},
        {{"-BINARY"}, {}, "re-rov compat: unrecognised GST flag -BINARY"},
    };
    testing::expect_translations(cases, translate_gst_argv);
}

}  // namespace
}  // namespace asm_tool
