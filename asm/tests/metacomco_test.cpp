/*
 * Checks how Metacomco-style command words are turned into this assembler's own options, by a
 * table of input words, expected options and, for refused input, the exact error text.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(MetacomcoTranslator, KeywordsAndSources) {
    // Keywords match in any letter case and take their value after "=" or from the next word, but
    // FROM has only the second form, so FROM=a.s is an unknown keyword. LIST may stand without a
    // value and then gives a plain --listing. The source moves to the end, behind --obj=gst,
    // wherever it stood. Refused input expects an empty option list.
    const TranslationCase cases[] = {
        {{"FROM", "a.s", "TO", "a.o", "LIST"},
         {"--dialect=metacomco", "-o", "a.o", "--listing", "--obj=gst", "a.s"}},
        {{"a.s", "to=a.o"}, {"--dialect=metacomco", "-o", "a.o", "--obj=gst", "a.s"}},
        {{"a.s", "hdr", "h.i", "Equ=e.i", "inc", "dir", "LIST=x.lst"},
         {"--dialect=metacomco", "--header=h.i", "--equ-file=e.i", "--include=dir",
          "--listing=x.lst", "--obj=gst", "a.s"}},
        // A keyword without its value is a bare word: the source file.
        {{"TO"}, {"--dialect=metacomco", "--obj=gst", "TO"}},
        {{}, {"--dialect=metacomco", "--obj=gst"}},
        {{"a.s", "b.s"}, {}, "re-rov compat: unrecognised Metacomco token b.s"},
        {{"FROM", "a.s", "b.s"}, {}, "re-rov compat: unrecognised Metacomco token b.s"},
        {{"-x"}, {}, "re-rov compat: unrecognised Metacomco token -x"},
        {{"FROM=a.s"}, {}, "re-rov compat: unknown Metacomco keyword FROM"},
        {{"=a.s"}, {}, "re-rov compat: unknown Metacomco keyword "},
        {{"ver"}, {}, "re-rov compat: Metacomco VER not supported (slug: metacomco-ver-opt)"},
        {{"Opt"}, {}, "re-rov compat: Metacomco OPT not supported (slug: metacomco-ver-opt)"},
    };
    testing::expect_translations(cases, translate_metacomco_argv);
}

}  // namespace
}  // namespace asm_tool
