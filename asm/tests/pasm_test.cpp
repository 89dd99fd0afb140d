/*
 * Checks how the command lines of three other assemblers are turned into re-rov's own options.
 * Each test fills a table with the words given, the words expected and, for a refused line, the
 * error text, then hands it to expect_translations with the translator under test. A refused line
 * expects no words at all.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(PasmTranslator, Flags) {
    // Letter case matters: -O names the output but -o is refused. --obj=purec comes last unless -b
    // has put --obj=dri in its own place, and a -p with no name after it becomes a bare --listing.
    const TranslationCase cases[] = {
        {{"x.s"}, {"--dialect=purec", "x.s", "--obj=purec"}},
        {{"-Ofile.o", "x.s"}, {"--dialect=purec", "-o", "file.o", "x.s", "--obj=purec"}},
        {{"-O", "file.o"}, {"--dialect=purec", "-o", "file.o", "--obj=purec"}},
        {{"-b", "x.s"}, {"--dialect=purec", "--obj=dri", "x.s"}},
        {{"-1", "-2", "-3", "-4", "-8", "-U", "-y"},
         {"--dialect=purec", "--cpu=68010", "--cpu=68020", "--cpu=68030", "--cpu=68040",
          "--fpu=68881", "--allow-undefined", "--sym-locals", "--obj=purec"}},
        {{"-I", "inc", "-d", "A=1", "-p", "x.lst", "-p"},
         {"--dialect=purec", "--include=inc", "--define=A=1", "--listing=x.lst", "--listing",
          "--obj=purec"}},
        {{"-o"}, {}, "re-rov compat: unrecognised PASM flag -o"},
        {{"-i", "-b"}, {}, "re-rov compat: unrecognised PASM flag -i"},
        {{"-A"},
         {},
         "re-rov compat: PASM -a listing/misc flag not supported (slug: pasm-listing-filters)"},
        {{"-v"},
         {},
         "re-rov compat: PASM -v listing/misc flag not supported (slug: pasm-listing-filters)"},
        {{"-5"}, {}, "re-rov compat: PASM -5 (68851) not supported (slug: vasm-mmu-apollo)"},
    };
    testing::expect_translations(cases, translate_pasm_argv);
}

TEST(As68Translator, Flags) {
    // Both cases of a letter are accepted here. -u adds no word, and an empty line still yields
    // the dialect and object format.
    const TranslationCase cases[] = {
        {{"-u", "-l", "x.s"}, {"--dialect=alcyon", "--obj=dri", "--long-addresses", "x.s"}},
        {{}, {"--dialect=alcyon", "--obj=dri"}},
        {{"-L", "-U"}, {"--dialect=alcyon", "--obj=dri", "--long-addresses"}},
        {{"-x"}, {}, "re-rov compat: unrecognised AS68 flag -x"},
    };
    testing::expect_translations(cases, translate_as68_argv);
}

TEST(GenpcAs68Translator, LettersOneByOne) {
    // Letters in one word are read in turn: in -ob3 the o takes the next word, out, as its file,
    // while b swallows the digit 3. -s drops its file name from the result, and a following word
    // such as -v does not count as one. The last case keeps a two-byte UTF-8 letter whole in the
    // message.
    const TranslationCase cases[] = {
        {{"-vR", "x.s"}, {"--dialect=genpc", "--raw", "--quiet", "--reloc", "x.s"}},
        {{"-ob3", "out"}, {"--dialect=genpc", "--raw", "-o", "out"}},
        {{"-b12v", "-T"}, {"--dialect=genpc", "--raw", "--quiet", "--strip-bss"}},
        {{"-PVprt", "-", "--help", "-h"}, {"--dialect=genpc", "--raw", "-h", "-h"}},
        {{"-s", "syms", "x.s"}, {"--dialect=genpc", "--raw", "x.s"}},
        {{"-o"}, {}, "re-rov compat: as68 missing filename for -o"},
        {{"-s", "-v"}, {}, "re-rov compat: as68 missing filename for -s"},
        {{"-vq"}, {}, "re-rov compat: unrecognised as68 flag -q in -vq"},
        {{"-H"}, {}, "re-rov compat: unrecognised as68 flag -H in -H"},
        {{"-v\xc3\xa9"}, {}, "re-rov compat: unrecognised as68 flag -\xc3\xa9 in -v\xc3\xa9"},
    };
    testing::expect_translations(cases, translate_genpc_as68_argv);
}

}  // namespace
}  // namespace asm_tool
