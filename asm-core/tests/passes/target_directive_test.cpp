// The target CPU, option and object-setting directives executed on a pass
// state: what they change in the options and the state, and their errors.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/passes/directive_dispatch.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/passes/target_directives.hpp"
#include "asm-core/tests/support/statement_test_support.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;

// Parses a source and executes its statements in order on one state.
class TargetDirectiveTest : public ::testing::Test {
protected:
    // Stays alive after run() returns, until the next run replaces it with a newly parsed source.
    std::unique_ptr<testing_support::ParsedSource> source;
    // Shared by every run() of one test, so settings made by one source carry over to the next.
    // GoogleTest builds a new fixture, and thus a new state, for each test.
    PassState state;
    // Collects what execution reports, across runs; parse errors go to the sink of the parsed
    // source instead.
    Diagnostics sink = default_diagnostics();

    // Parses first, then executes each statement in order with the given pass flag. The dialect is
    // set for the parser, the settings and the options alike, so that they agree. A failed
    // assertion here leaves only this helper; the calling test goes on.
    void run(std::string text, Dialect dialect = Dialect::Vasm, bool pass2 = true) {
        source = testing_support::parse_source(std::move(text), {.dialect = dialect});
        ASSERT_TRUE(source->sink.records.empty()) << source->sink.records[0].message;
        state.settings.dialect = dialect;
        state.settings.options.dialect = dialect;
        state.progress.current_text = source->text;
        state.inputs.file_name = "t.s";
        for (const Statement& statement : source->statements()) {
            execute_directive(state, statement, pass2, sink);
        }
    }

    // Renders each record as "severity category: message", so one comparison covers all three and
    // the order of reports.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Diagnostic& record : sink.records) {
            texts.push_back(fmt::format("{} {}: {}", severity_name(record.severity),
                                        warning_category_name(record.category), record.message));
        }
        return texts;
    }
};

// Choosing the 68040 also selects its FPU, but an explicit fpu directive replaces that choice and
// a later cpu 68020 leaves the 68881 in place.
TEST_F(TargetDirectiveTest, CpuPresetsAndLaterFpuDirectivesWin) {
    run(" cpu 68040\n");
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68040);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68040);
    run(" fpu 68881\n");
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68881);
    run(" cpu 68020\n");
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68020);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68881);
    EXPECT_TRUE(messages().empty());
}

TEST_F(TargetDirectiveTest, ColdFireSelectsItsUnitsAndPushPopKeepThem) {
    run(" cpu coldfire\n");
    EXPECT_EQ(state.settings.options.cpu, CpuKind::ColdFire);
    EXPECT_EQ(state.settings.options.cf_units, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
    EXPECT_EQ(state.settings.options.cf_fpu, 1);
    EXPECT_EQ(state.settings.options.cf_isa, ColdFireIsa::B);
    // A copy is needed because the pushcpu below overwrites the options in the state.
    const PassSettings saved = state.settings.options;
    // With an operand, pushcpu saves the current target and then switches to the named CPU.
    run(" pushcpu 68020\n");
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68020);
    run(" popcpu\n");
    // Comparing the packed form checks the ColdFire units, FPU and revision together with the CPU,
    // not the CPU alone.
    EXPECT_EQ(pack_cpu_target(state.settings.options), pack_cpu_target(saved));
    EXPECT_TRUE(state.settings.cpu_stack.empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(TargetDirectiveTest, PushCpuWithoutOperandOnlySaves) {
    state.settings.options.cpu = CpuKind::M68030;
    state.settings.options.fpu_kind = FpuKind::M68882;
    // The 68060 is chosen between the push and the pop, so the pop has something to undo; the
    // 68882 must come back with the CPU.
    run(" pushcpu\n cpu 68060\n popcpu\n");
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68030);
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68882);
    // The stack is empty by now: the directive reports an error and leaves the target as it was.
    run(" popcpu\n");
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "error syntax-error: popcpu without matching pushcpu"}));
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68030);
}

TEST_F(TargetDirectiveTest, PackedTargetRoundTrips) {
    PassSettings options;
    // Distinct values in the fields make a swapped or dropped byte show up. In the packed number
    // the four units fill the low bytes, first unit lowest, as 04030201, and cf_fpu puts 05 in the
    // byte above them.
    options.cf_units = {1, 2, 3, 4};
    options.cf_fpu = 5;
    options.cf_isa = ColdFireIsa::C;
    options.fpu_kind = FpuKind::M68060;
    options.cpu = CpuKind::ColdFire;
    // The saved targets keep the numbers of the revision and the FPU kind.
    EXPECT_EQ(pack_cpu_target(options), 0x0604030504030201u);
    PassSettings restored;
    unpack_cpu_target(restored, pack_cpu_target(options));
    // Packing the restored settings again compares just the fields that belong to the target.
    EXPECT_EQ(pack_cpu_target(restored), pack_cpu_target(options));
}

TEST_F(TargetDirectiveTest, FpuAndPicDirectives) {
    run(" fpu coldfire\n pic on\n");
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::ColdFire);
    // Selecting the ColdFire FPU sets both the kind and the separate cf_fpu field.
    EXPECT_EQ(state.settings.options.cf_fpu, 1);
    EXPECT_EQ(state.settings.options.pic, 1);
    run(" pic off\n");
    EXPECT_EQ(state.settings.options.pic, 0);
}

TEST_F(TargetDirectiveTest, OptionsTakeSizeTokensProcessorAndIncludeOnce) {
    state.settings.options.fpu_kind = FpuKind::M68881;
    run(" opt inconce,p=68030\n", Dialect::Devpac3);
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68030);
    // The p= option changes the processor only; unlike cpu 68040, it is checked here to keep the
    // FPU set beforehand.
    EXPECT_EQ(state.settings.options.fpu_kind, FpuKind::M68881);
    EXPECT_TRUE(state.settings.include_once_mode);
    // Turning the mode on also creates the set of names, which is otherwise absent.
    EXPECT_TRUE(state.model.include_once_names.has_value());
    const SizeOptFlags before = state.settings.options.size_opt_flags;
    run(" opt o10+\n opt p=68070\n", Dialect::Devpac3);
    EXPECT_TRUE(messages().empty());
    // p=68070 is accepted without a message but does not change the CPU.
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68030);
    (void)before;
    // The same o10+ that Devpac3 accepts is an error in Devpac2, quoted in upper case, while o1+
    // adds no message.
    run(" opt o10+,o1+\n", Dialect::Devpac2);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"error syntax-error: invalid option: O10+"}));
}

TEST_F(TargetDirectiveTest, ProgramFlagsKeepTheLastValue) {
    run(" prgflags $27\n");
    EXPECT_EQ(state.settings.program_flags, 0x27u);
    // With pass2 false an operand that cannot be evaluated passes silently, since the symbol may
    // still be defined further on. The same line in the second pass reports it, and both times the
    // earlier 0x27 stays.
    run(" prgflags undefined_flags\n", Dialect::Vasm, false);
    EXPECT_TRUE(messages().empty());
    run(" prgflags undefined_flags\n");
    EXPECT_EQ(state.settings.program_flags, 0x27u);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "prgflags: expression could not be evaluated");
    EXPECT_EQ(sink.records[0].category, WarningCategory::ExprFallback);
}

TEST_F(TargetDirectiveTest, ModuleNamesAndDriRefusal) {
    run(" module Sprites\n");
    // The name is folded to upper case under the default dialect of run(), but kept as written
    // under GstAsm.
    EXPECT_EQ(state.model.module_name, "SPRITES");
    run(" module Sprites\n", Dialect::GstAsm);
    EXPECT_EQ(state.model.module_name, "Sprites");
    // With this option set the Devpac3 module directive is refused, so the name from the previous
    // run must survive.
    state.settings.options.dri_object = 1;
    run(" module other\n", Dialect::Devpac3);
    EXPECT_EQ(state.model.module_name, "Sprites");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"error syntax-error: garbage following instruction"}));
}

TEST_F(TargetDirectiveTest, MadmacCpuDirectiveEndsOffsetBlocks) {
    state.model.sections.offset_block = 8;
    state.model.sections.current_builtin = BuiltinSection::Data;
    // Besides choosing the CPU, the directive closes the open offset block and returns from data
    // to the text section, which is why both are set up first.
    run(" .68020\n", Dialect::Madmac);
    EXPECT_FALSE(state.model.sections.offset_block.has_value());
    EXPECT_EQ(state.model.sections.current_builtin, BuiltinSection::Text);
    EXPECT_EQ(state.settings.options.cpu, CpuKind::M68020);
}

} // namespace
} // namespace asm_core
