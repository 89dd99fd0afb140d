/*
 * Checks how directives that depend on the dialect, CPU or FPU are accepted, refused or reported.
 * Each test lexes a short source line, runs the function under test on the resulting parser, and
 * compares the answer, the diagnostic text or both. The macro and GenST tests report into a sink
 * built with chosen category levels; the CPU and FPU reads use the sink that came with the lexed
 * line.
 */
#include "asm-core/src/parse/target_directives.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/assemble_options.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core {
namespace {

using testing_support::described;
using testing_support::lex_text;

TEST(MacroSupportGate, DialectsWithoutMacros) {
    struct MacroGateCase {
        Dialect dialect;
        bool strict;
        bool allowed;
        std::vector<std::string> diagnostics;
    };
    // Without strict mode Alcyon and Mwc only warn and the macro is let through; strict Alcyon
    // turns the same message into an error and a refusal. Turbo Assembler is silent until strict,
    // and Vasm passes even then, so strictness alone refuses nothing.
    const MacroGateCase cases[] = {
        {Dialect::Alcyon, false, true,
         {"warning parser-heuristic: this dialect does not support macros (DR AS68 / Alcyon)"}},
        {Dialect::Alcyon, true, false,
         {"error parser-heuristic: this dialect does not support macros (DR AS68 / Alcyon)"}},
        {Dialect::Mwc, false, true,
         {"warning parser-heuristic: this dialect does not support macros (DR AS68 / Alcyon)"}},
        {Dialect::TurboAsm, false, true, {}},
        {Dialect::TurboAsm, true, false,
         {"error parser-heuristic: Turbo Assembler does not support macros (--strict-dialect)"}},
        {Dialect::Vasm, true, true, {}},
    };
    for (const MacroGateCase& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.dialect)) + (c.strict ? " strict" : ""));
        auto lexed = lex_text(" macro", c.dialect);
        AssembleOptions assemble;
        assemble.dialect = c.dialect;
        assemble.strict_dialect = c.strict;
        // lex_text is given the dialect but not the strict flag, so the flag reaches the parser
        // only through this profile, set before the check.
        lexed->parser.options = dialect_profile_for_options(assemble);
        CategoryLevels levels = default_category_levels();
        levels[WarningCategory::ParserHeuristic] = category_warning;
        Diagnostics sink = new_diagnostics(levels);
        EXPECT_EQ(check_macro_support(lexed->parser, sink, {1, 6}), c.allowed);
        EXPECT_EQ(described(sink), c.diagnostics);
    }
}

// The notices only speak for the GenST versions that lack the directive,
// and at the level of their category.
TEST(GenstNotices, ByVersionAndLevel) {
    struct NoticeCase {
        Dialect dialect;
        CategoryLevel level;
        std::vector<std::string> diagnostics;
    };
    // Devpac1 falls short of both requirements, Devpac2 only of the second, Devpac3 of neither.
    // The last case silences Devpac1 by its level alone.
    const NoticeCase cases[] = {
        {Dialect::Devpac1, category_warning,
         {"warning directive-ignored: RS is not in GenST v1 (Devpac ST v1)",
          "warning directive-ignored: IRP requires GenST3 (--dialect=devpac3)"}},
        {Dialect::Devpac2, category_warning,
         {"warning directive-ignored: IRP requires GenST3 (--dialect=devpac3)"}},
        {Dialect::Devpac3, category_warning, {}},
        {Dialect::Vasm, category_warning, {}},
        {Dialect::Devpac1, category_off, {}},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.dialect)) + " level " +
                     std::to_string(c.level));
        auto lexed = lex_text(" rs", c.dialect);
        CategoryLevels levels = default_category_levels();
        levels[WarningCategory::DirectiveIgnored] = c.level;
        Diagnostics sink = new_diagnostics(levels);
        require_genst_v2(lexed->parser, sink, "RS", {1, 3});
        require_genst_v3(lexed->parser, sink, "IRP", {1, 3});
        EXPECT_EQ(described(sink), c.diagnostics);
    }
}

TEST(TargetOperands, UnreadableOperands) {
    // A parenthesis is no identifier, so the name comes out empty and is then rejected as a target
    // too: two errors and CPU 0.
    auto lexed = lex_text(" ( x");
    const CpuSelectBody cpu = read_cpu_target(lexed->parser, lexed->sink);
    EXPECT_EQ(cpu.cpu, 0);
    EXPECT_EQ(described(lexed->sink),
              (std::vector<std::string>{"error syntax-error: expected identifier",
                                        "error syntax-error: unknown CPU target ''"}));

    auto fpu = lex_text(" cf");
    EXPECT_EQ(read_fpu_target(fpu->parser, fpu->sink).fpu, FpuKind::ColdFire);
    // A number can be read as a target name, so the single error quotes it and the result is None.
    auto unknown = lex_text(" 68851");
    EXPECT_EQ(read_fpu_target(unknown->parser, unknown->sink).fpu, FpuKind::None);
    EXPECT_EQ(described(unknown->sink),
              std::vector<std::string>{"error syntax-error: unknown FPU target '68851'"});
    auto coldfire = lex_text(" CFV4E");
    EXPECT_EQ(read_cpu_target(coldfire->parser, coldfire->sink).cpu, 6);
}

} // namespace
} // namespace asm_core
