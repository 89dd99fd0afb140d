/*
 * Checks how GNU as command lines become re-rov argument lists. A table row holds the input words
 * and then either the expected words or an empty list with the expected error message, and one
 * shared helper runs the rows.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

TEST(GasTranslator, Flags) {
    // In the accepted rows the dialect comes first and --obj=elf last, so --MRI changes the
    // leading word instead of leaving one in its own place. A repeated --defsym= prefix is
    // stripped as well: "--defsym=--defsym=B" ends as "--define=B".
    const TranslationCase cases[] = {
        {{"x.s"}, {"--dialect=gas", "x.s", "--obj=elf"}},
        {{"x.s", "--MRI"}, {"--dialect=mri", "x.s", "--obj=elf"}},
        {{"--defsym=A=1", "--defsym=--defsym=B"},
         {"--dialect=gas", "--define=A=1", "--define=B", "--obj=elf"}},
        {{"-MD", "x.d", "--md"}, {"--dialect=gas", "--depfile=x.d", "--MD", "--obj=elf"}},
        {{"-o", "x.o", "-I", "inc", "-IDir", "-m68020", "-q", "--quiet"},
         {"--dialect=gas", "-o", "x.o", "--include=inc", "--include=Dir", "--cpu=68020", "--quiet",
          "--quiet", "--obj=elf"}},
        {{"-m68000", "--register-prefix-optional", "-o", "g.o", "g.s"},
         {"--dialect=gas", "--cpu=68000", "-o", "g.o", "g.s", "--obj=elf"}},
        {{"--version"}, {"--dialect=gas", "--version", "--obj=elf"}},
        {{"--register-prefix"}, {}, "re-rov compat: unrecognised GAS flag --register-prefix"},
        {{"--defsym", "A=1"}, {}, "re-rov compat: unrecognised GAS flag --defsym"},
        {{"-o"}, {}, "re-rov compat: unrecognised GAS flag -o"},
        {{"-g", "-nothing"}, {}, "re-rov compat: GAS -g not supported (slug: gas-dwarf)"},
        {{"--gen-debug"}, {}, "re-rov compat: GAS -g not supported (slug: gas-dwarf)"},
    };
    testing::expect_translations(cases, [](std::span<const std::string> args) {
        return translate_gas_argv(args, ToolKind::Gas);
    });
    const std::vector<std::string> args{"x.s"};
    // The tool kind alone selects the MRI dialect, with no --MRI among the words.
    EXPECT_EQ(translate_gas_argv(args, ToolKind::Mri),
              (ArgList{"--dialect=mri", "x.s", "--obj=elf"}));
}

}  // namespace
}  // namespace asm_tool
