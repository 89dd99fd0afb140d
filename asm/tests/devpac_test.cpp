/*
 * Feeds the argument lists of other assemblers to their translators and compares the result with
 * this tool's own options. A case holds the input words, the expected words and, for a refusal,
 * the exact message. In the expected lists the dialect option comes first and the source names
 * last, wherever they stood in the input.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(DevpacTranslator, Flags) {
    // Flag letters are taken in either case, as -p and -P show. A definition may sit in the same
    // word, as in -eFOO=Bar, or be the next word, so -E takes even "-x". -o likewise accepts
    // "-out", but -P does not take "-l" as its file name: it becomes a plain --listing and -l is
    // translated by itself.
    const TranslationCase cases[] = {
        {{"prog.s"}, {"--dialect=devpac3", "prog.s"}},
        {{"prog.s", "-eFOO=Bar"}, {"--dialect=devpac3", "--define=FOO=Bar", "prog.s"}},
        {{"-E", "-x", "a.s"}, {"--dialect=devpac3", "--define=-x", "a.s"}},
        {{"-l2", "-L", "-b", "-D"},
         {"--dialect=devpac3", "--obj=dri", "--obj=gst", "--no-emit", "--sym-locals"}},
        {{"a.s", "-o", "-out"}, {"--dialect=devpac3", "-o", "-out", "a.s"}},
        {{"-p", "x.lst", "-P", "-l"},
         {"--dialect=devpac3", "--listing=x.lst", "--listing", "--obj=gst"}},
        {{"a.s", "-o"}, {}, "re-rov compat: unrecognised Devpac flag -o"},
        {{"-e"}, {}, "re-rov compat: unrecognised Devpac flag -e"},
        {{"-l3"}, {}, "re-rov compat: unrecognised Devpac flag -l3"},
        {{"-C"},
         {},
         "re-rov compat: Devpac -c (case-insensitive) not supported (slug: devpac-nocase-cli)"},
        {{"-x"},
         {},
         "re-rov compat: Devpac -x extended debug not supported (slug: devpac-extended-debug)"},
        {{"-q"}, {}, "re-rov compat: Devpac -q pause is interactive-only (slug: devpac-pause-cli)"},
    };
    // The lambda fixes the tool kind, which decides the dialect word.
    testing::expect_translations(cases, [](std::span<const std::string> args) {
        return translate_devpac_argv(args, ToolKind::Devpac3);
    });
    const std::vector<std::string> args{"x.s"};
    EXPECT_EQ(translate_devpac_argv(args, ToolKind::Devpac2),
              (ArgList{"--dialect=devpac2", "x.s"}));
}

TEST(BrainstormTranslator, Levels) {
    // The level is read as an 8-bit number with at most one leading plus: 007 gives 7 and 255
    // still fits, so both are out of range, while 256 does not fit and is invalid. The
    // out-of-range message prints the number read; the invalid one prints the lower-cased word, so
    // -lX is reported as -lx.
    const TranslationCase cases[] = {
        {{"x.s", "-l0"}, {"--dialect=brainstorm", "--prg", "x.s"}},
        {{"-l1", "-b"}, {"--dialect=brainstorm", "--obj=purec", "--no-emit"}},
        {{"-L+2"}, {"--dialect=brainstorm", "--obj=dri"}},
        {{"-l3"}, {"--dialect=brainstorm", "--obj=aout"}},
        {{"-l007"}, {}, "re-rov compat: Brainstorm -l7 out of range"},
        {{"-l4"}, {}, "re-rov compat: Brainstorm -l4 out of range"},
        {{"-l255"}, {}, "re-rov compat: Brainstorm -l255 out of range"},
        {{"-l256"}, {}, "re-rov compat: invalid Brainstorm -l256"},
        {{"-l18446744073709551616"},
         {},
         "re-rov compat: invalid Brainstorm -l18446744073709551616"},
        {{"-lX"}, {}, "re-rov compat: invalid Brainstorm -lx"},
        {{"-l+"}, {}, "re-rov compat: invalid Brainstorm -l+"},
        {{"-l-"}, {}, "re-rov compat: invalid Brainstorm -l-"},
        {{"-l++1"}, {}, "re-rov compat: invalid Brainstorm -l++1"},
        {{"-l-1"}, {}, "re-rov compat: invalid Brainstorm -l-1"},
        {{"-l"}, {}, "re-rov compat: Brainstorm -l requires level 0..3"},
        {{"-q"}, {}, "re-rov compat: unrecognised Brainstorm flag -q"},
    };
    testing::expect_translations(cases, translate_brainstorm_argv);
}

}  // namespace
}  // namespace asm_tool
