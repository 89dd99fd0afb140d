/*
 * Checks the translation of rmac and madmac command lines into the assembler's own options, with
 * one table for each tool run through the same translator.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(RmacTranslator, Flags) {
    // The dialect option comes first, and `--obj=elf` is appended unless `-p` or `-FA` already
    // chose the output. `-o` takes the next word even when it looks like a flag, so `-o -x` names
    // a file `-x`. A flag lacking its value gives an error and no arguments.
    const TranslationCase cases[] = {
        {{"x.s"}, {"--dialect=rmac", "x.s", "--obj=elf"}},
        {{}, {"--dialect=rmac", "--obj=elf"}},
        {{"-p", "x.s"}, {"--dialect=rmac", "--prg", "x.s"}},
        {{"-FA"}, {"--dialect=rmac", "--obj=aout"}},
        {{"+oall", "~O3"}, {"--dialect=rmac", "--size-opt=+OALL", "--size-opt=~O3", "--obj=elf"}},
        {{"-m68030"}, {"--dialect=rmac", "--cpu=68030", "--obj=elf"}},
        {{"-o", "-x"}, {"--dialect=rmac", "-o", "-x", "--obj=elf"}},
        {{"-I", "inc", "-d", "A=1", "-u", "-4", "-g", "-fe"},
         {"--dialect=rmac", "--include=inc", "--define=A=1", "--allow-undefined", "--c-precedence",
          "--sym-locals", "--obj=elf"}},
        {{"+x"}, {"--dialect=rmac", "+x", "--obj=elf"}},
        {{"-o"}, {}, "re-rov compat: unrecognised rmac flag -o"},
        {{"-m"}, {}, "re-rov compat: unrecognised rmac flag -m"},
    };
    testing::expect_translations(cases, [](std::span<const std::string> args) {
        return translate_rmac_argv(args, ToolKind::Rmac);
    });

    // Madmac differs in its dialect and in defaulting to DRI objects; `-p` again suppresses the
    // default.
    const TranslationCase madmac[] = {
        {{"x.s"}, {"--dialect=madmac", "x.s", "--obj=dri"}},
        {{"-p", "x.s"}, {"--dialect=madmac", "--prg", "x.s"}},
    };
    testing::expect_translations(madmac, [](std::span<const std::string> args) {
        return translate_rmac_argv(args, ToolKind::Madmac);
    });
}

}  // namespace
}  // namespace asm_tool
