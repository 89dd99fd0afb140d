/*
 * Checks how vasm command lines are rewritten into the tool's own arguments. Each table row pairs
 * the typed arguments with the expected list, or with an empty list and the error text when the
 * line must be refused. The rows and the translator go to one shared helper, so a new case is just
 * a new row.
 */
#include <gtest/gtest.h>

#include "asm/src/compat/translators.hpp"
#include "asm/tests/translation_cases.hpp"

namespace asm_tool {
namespace {

using testing::TranslationCase;

// Several flags share the "-d" prefix, so rule order matters: "-dwarf" is refused and "-devpac"
// changes the dialect, while "-dwarfish" and "-DEVPAC" fall through to definitions of "warfish"
// and "EVPAC".
TEST(VasmTranslator, Flags) {
    // Order within the expected lists matters. The dialect comes first even when "-devpac" is
    // typed late, and "--raw" is added at the end when no output format was given; "-Fbin" puts it
    // in its own place instead. Missing values differ by flag: a last "-D" gives an empty
    // definition and "-depfile" accepts an empty string, but a last "-I" is an error.
    const TranslationCase cases[] = {
        {{"x.s"}, {"--dialect=vasm", "x.s", "--raw"}},
        {{"-Fbin", "-o", "x.bin", "x.s"}, {"--dialect=vasm", "--raw", "-o", "x.bin", "x.s"}},
        {{"-ftos", "x.s"}, {"--dialect=vasm", "--prg", "x.s"}},
        {{"-Felf", "-Fgst", "-Fhunk", "-Faout"},
         {"--dialect=vasm", "--obj=elf", "--obj=gst", "--obj=hunk", "--obj=aout"}},
        {{"-m68030", "-opt-Speed", "-no-opt", "-phxass", "-x", "-q", "-QUIET"},
         {"--dialect=vasm", "--cpu=68030", "--size-opt=opt-speed", "--no-opt-size",
          "--size-opt=phxass", "--error-on-undefined", "--quiet", "--quiet", "--raw"}},
        {{"-IInc", "-i", "Dir"}, {"--dialect=vasm", "--include=Inc", "--include=Dir", "--raw"}},
        {{"-depend", "MAKE"}, {"--dialect=vasm", "--depend=make", "--raw"}},
        {{"-DEPEND=List"}, {"--dialect=vasm", "--depend=list", "--raw"}},
        {{"-depfile", "Out.d"}, {"--dialect=vasm", "--depfile=Out.d", "--raw"}},
        {{"-depfile", ""}, {"--dialect=vasm", "--depfile=", "--raw"}},
        {{"-depfile=X.D"}, {"--dialect=vasm", "--depfile=X.D", "--raw"}},
        {{"-DFOO=1", "-D", "FOO", "-dBar", "-D-DX", "-D"},
         {"--dialect=vasm", "--define=FOO=1", "--define=FOO", "--define=Bar", "--define=X",
          "--define=", "--raw"}},
        // The tool's own "-d…" flags, as typed, before the definition rule.
        {{"-devpac", "-nosym", "x.s"},
         {"--dialect=devpac3", "--no-opt-size", "--strip", "x.s", "--raw"}},
        {{"-m68000", "-Ftos", "-devpac", "-NOSYM", "-o", "x.tos", "x.s"},
         {"--dialect=devpac3", "--cpu=68000", "--prg", "--no-opt-size", "--strip", "-o", "x.tos",
          "x.s"}},
        {{"-NoSym"}, {"--dialect=vasm", "--strip", "--raw"}},
        {{"-DEVPAC", "-Devpac", "-dFOO", "-dwarfish"},
         {"--dialect=vasm", "--define=EVPAC", "--define=evpac", "--define=FOO",
          "--define=warfish", "--raw"}},
        {{"-dwarf", "x.s"}, {}, "re-rov compat: vasm -dwarf not supported (slug: gas-dwarf)"},
        {{"-depend", "x.s"}, {}, "re-rov compat: unrecognised vasm flag -depend"},
        {{"-depend"}, {}, "re-rov compat: unrecognised vasm flag -depend"},
        {{"-depend", ""}, {}, "re-rov compat: unrecognised vasm flag -depend"},
        {{"-DEPFILE", "x.s"}, {}, "re-rov compat: unrecognised vasm flag -DEPFILE"},
        {{"-depfile", "-x"}, {}, "re-rov compat: unrecognised vasm flag -depfile"},
        {{"-o", "-x"}, {}, "re-rov compat: unrecognised vasm flag -o"},
        {{"-I"}, {}, "re-rov compat: unrecognised vasm flag -I"},
        {{"-fsrec"}, {}, "re-rov compat: vasm -FSREC not supported (slug: vasm-f-exotic-formats)"},
        {{"-Fihex"}, {}, "re-rov compat: vasm -FIHEX not supported (slug: vasm-f-exotic-formats)"},
        {{"-Werror="}, {}, "re-rov compat: unrecognised vasm flag -Werror="},
    };
    testing::expect_translations(cases, translate_vasm_argv);
}

}  // namespace
}  // namespace asm_tool
