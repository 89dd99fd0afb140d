// Whole assemblies with the target directives and the encoders above the
// 68010: availability follows the CPU directives pass by pass, the FPU
// takes what the CPU declines, ColdFire's restrictions and the program
// flags reach the output.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/driver/assemble_in_memory.hpp"

namespace asm_core {
namespace {

AssembleOptions upper_raw_options() {
    AssembleOptions options = default_assemble_options();
    options.output_kind = output_kind_raw;
    options.build_date = 0;
    options.build_time = 0;
    return options;
}

std::vector<std::string> upper_messages(const std::vector<Diagnostic>& records) {
    std::vector<std::string> texts;
    for (const Diagnostic& record : records) {
        texts.push_back(fmt::format("{} {}", severity_name(record.severity), record.message));
    }
    return texts;
}

TEST(UpperLevelAssemblyTest, CpuDirectivesDecideAvailabilityInEachPass) {
    AssembleOptions options = upper_raw_options();
    auto plain = assemble_in_memory("\tbfextu\t(a0){4:8},d1\n", "t.s", options);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->bytes, (std::vector<std::uint8_t>{0xE9, 0xD0, 0x11, 0x08}));
    EXPECT_EQ(upper_messages(plain->diagnostics),
              (std::vector<std::string>{
                  "warning 'BFEXTU' requires MC68020 or later (target is M68000)"}));

    auto selected = assemble_in_memory(
        "\tcpu\t68020\n\tbfextu\t(a0){4:8},d1\n\tpushcpu\t68000\n\tpopcpu\n\textb.l\td0\n", "t.s",
        options);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->bytes, (std::vector<std::uint8_t>{0xE9, 0xD0, 0x11, 0x08, 0x49, 0xC0}));
    EXPECT_TRUE(selected->diagnostics.empty());
}

TEST(UpperLevelAssemblyTest, FpuTakesWhatTheCpuDeclines) {
    AssembleOptions options = upper_raw_options();
    auto without = assemble_in_memory("\tfadd.x\tfp1,fp2\n", "t.s", options);
    EXPECT_FALSE(without.has_value());
    auto with = assemble_in_memory("\tfpu\t68881\n\tfadd.x\tfp1,fp2\n\tfmove\t#1.5,fp0\n", "t.s",
                                   options);
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(with->bytes, (std::vector<std::uint8_t>{0xF2, 0x00, 0x05, 0x22, 0xF2, 0x3C, 0x48,
                                                      0x00, 0x3F, 0xFF, 0x00, 0x00, 0xC0, 0x00,
                                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(UpperLevelAssemblyTest, FdbccOutOfRangeFailsTheFinalPass) {
    AssembleOptions options = upper_raw_options();
    auto result = assemble_in_memory(
        "\tfpu\t68881\n\tfdbne\td3,far\n\tds.b\t40000\nfar:\tnop\n", "t.s", options);
    ASSERT_FALSE(result.has_value());
    bool range = false;
    for (const Diagnostic& record : result.error().diagnostics) {
        range = range || record.category == WarningCategory::BranchRange;
    }
    EXPECT_TRUE(range);
}

TEST(UpperLevelAssemblyTest, ColdFireRestrictionsAndProgramFlags) {
    AssembleOptions options = upper_raw_options();
    auto result = assemble_in_memory(
        "\tcpu\tcoldfire\n\tmac.l\td1,d2\n\tmovep.w\td0,4(a0)\n\tprgflags\t$27\n", "t.s", options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->prg_flags, 0x27u);
    EXPECT_EQ(upper_messages(result->diagnostics),
              (std::vector<std::string>{"warning 'MOVEP' is not available on ColdFire"}));
}

} // namespace
} // namespace asm_core
