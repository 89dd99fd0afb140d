/*
 * Checks how the assembler's options turn into the settings a pass runs with and into the profile
 * the parser uses. The tests start from the default options, change a few fields, resolve them and
 * compare the result, mostly through tables of cases. Build date and time come from the options or
 * else from a clock, and the tests that depend on the clock pass in one with a fixed answer. Tests
 * that are not about time set both words, which keeps the clock out of the result.
 */
#include "asm-core/src/model/assemble_options.hpp"

#include <string>

#include <gtest/gtest.h>

#include "asm-core/src/source/dialect_profile.hpp"

namespace asm_core {
namespace {

using enum Dialect;

// 2026-12-13 08:30:42 as DOS words.
constexpr std::uint16_t clock_date = ((2026 - 1980) << 9) | (12 << 5) | 13;
// DOS time counts seconds in steps of two, so 42 seconds are stored as 21 in the low five bits;
// minutes start at bit 5 and hours at bit 11.
constexpr std::uint16_t clock_time = (8 << 11) | (30 << 5) | 21;

// A clock that answers a fixed moment and counts how often it is read.
struct CountingClock {
    int reads = 0;
    // The callback captures this, so it counts into the object it was built in. A CountingClock
    // therefore has to stay in place while its clock is in use.
    host::DosClock clock{[this] {
        ++reads;
        return host::DosDateTime{clock_date, clock_time};
    }};
};

TEST(AssembleOptions, Defaults) {
    // A record made without default_assemble_options() must not differ: an
    // empty hook or all-off category levels would go unnoticed until used.
    const AssembleOptions variants[] = {default_assemble_options(), AssembleOptions{}};
    for (const AssembleOptions& o : variants) {
        SCOPED_TRACE(&o == &variants[0] ? "default_assemble_options" : "AssembleOptions{}");
        EXPECT_FALSE(o.relax_passes);
        EXPECT_TRUE(o.include_dirs.empty());
        EXPECT_TRUE(o.path_map.empty());
        EXPECT_TRUE(o.defines.empty());
        EXPECT_TRUE(o.listing_cpus.empty());
        // These two stop the test on failure, because the hooks are called right below and an
        // empty one could not be.
        ASSERT_TRUE(o.message_hook);
        ASSERT_TRUE(o.timing_hook);
        o.message_hook("ignored");
        o.timing_hook(0x1000, 4);
        EXPECT_FALSE(o.build_date);
        EXPECT_FALSE(o.build_time);
        EXPECT_EQ(o.size_opt_flags, 0x73FEFu);
        EXPECT_EQ(o.cf_hw_divide, 1);
        // The four units are added up so that one check covers them: the sum is 0 when none is
        // switched on.
        EXPECT_EQ(o.cf_mac + o.cf_emac + o.cf_usp + o.cf_fpu, 0);
        EXPECT_EQ(o.cf_isa, ColdFireIsa::C);
        EXPECT_TRUE(o.opt_forward_branches);
        for (bool flag : {o.pic, o.relax, o.strict_dialect, o.allmp, o.c_precedence, o.check_only,
                          o.want_listing, o.want_summary, o.functions_table, o.statement_path_only,
                          o.reorder, o.sym_order_discovery, o.raw_reloc_table,
                          o.strip_trailing_zeros}) {
            EXPECT_FALSE(flag);
        }
        // In these three switches 2 is a third state beside off and on. For even_before_code and
        // gnu_syntax it leaves the choice to the dialect, while numeric_locals is handed on to the
        // profile as 2; the tables further down show both.
        EXPECT_EQ(o.even_before_code, 2);
        EXPECT_EQ(o.numeric_locals, 2);
        EXPECT_EQ(o.gnu_syntax, 2);
        EXPECT_EQ(o.category_levels, category_levels_for(1));
        EXPECT_EQ(o.fpu_kind, FpuKind::None);
        EXPECT_EQ(o.cpu, m68k::CpuKind::M68000);
        EXPECT_EQ(o.output_kind, 0);
        EXPECT_EQ(o.dialect, Vasm);
    }
}

// A word given in the options wins over the clock. When both are missing the clock is still read
// only once, so date and time belong to the same moment; two readings around midnight could pair
// the old date with the new time.
TEST(ResolveBuildTimestamp, DateAndTimeFromOptionsOrOneClockReading) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> date;
        std::optional<std::uint16_t> time;
        std::uint16_t dos_date;
        std::uint16_t dos_time;
        int reads;
    };
    const Case cases[] = {
        {"both given", 0x1234, 0x5678, 0x1234, 0x5678, 0},
        {"date only", 0x1234, std::nullopt, 0x1234, clock_time, 1},
        {"time only", std::nullopt, 0x5678, clock_date, 0x5678, 1},
        {"neither", std::nullopt, std::nullopt, clock_date, clock_time, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssembleOptions options = default_assemble_options();
        options.build_date = c.date;
        options.build_time = c.time;
        // A fresh clock for each case, so that reads starts at 0 and counts this one call.
        CountingClock clock;
        const PassSettings settings = resolve_build_timestamp(options, clock.clock);
        EXPECT_EQ(settings.dos_date, c.dos_date);
        EXPECT_EQ(settings.dos_time, c.dos_time);
        EXPECT_EQ(clock.reads, c.reads);
    }
}

// The year field has seven bits and counts from 1980, so it reaches 1980 + 127 = 2107. The year
// 2107 just fits, 2300 is held at 127 and 1979 at 0; without the clamp they would wrap into a
// wrong but plausible year.
TEST(ResolveBuildTimestamp, ClockYearsOutsideTheDosRangeAreClamped) {
    AssembleOptions options = default_assemble_options();
    for (auto [year, field] : {std::pair{1979, 0}, std::pair{2107, 127}, std::pair{2300, 127}}) {
        SCOPED_TRACE(year);
        const host::DosClock clock([year] {
            return host::pack_dos_date_time(host::LocalDateTime{year, 6, 15, 12, 0, 0});
        });
        // Shifting out the low nine bits drops day and month and leaves the year field.
        EXPECT_EQ(resolve_build_timestamp(options, clock).dos_date >> 9, field);
    }
}

TEST(ResolveBuildTimestamp, HostClockFillsBothWords) {
    // Against the real host clock only the shape can be checked.
    const PassSettings settings = resolve_build_timestamp(default_assemble_options());
    const unsigned month = (settings.dos_date >> 5) & 0xF;
    // Five bits cannot exceed 31, so the day needs only a lower bound below. The hour field also
    // has five bits but must stop at 23, hence its upper check.
    const unsigned day = settings.dos_date & 0x1F;
    EXPECT_GE(month, 1u);
    EXPECT_LE(month, 12u);
    EXPECT_GE(day, 1u);
    EXPECT_LE(settings.dos_time >> 11, 23u);
}

// Apart from cf_emac, the options set here differ from their defaults, so a setting that was not
// carried over shows up as a mismatch.
TEST(ResolveBuildTimestamp, CopiesAndDerivedFlags) {
    AssembleOptions options = default_assemble_options();
    options.relax_passes = 7;
    options.size_opt_flags = 0x1234;
    options.cf_hw_divide = 0;
    options.cf_mac = 1;
    options.cf_emac = 0;
    options.cf_usp = 1;
    options.cf_fpu = 1;
    options.cf_isa = ColdFireIsa::B;
    options.pic = true;
    options.opt_forward_branches = false;
    options.relax = true;
    options.statement_path_only = true;
    options.reorder = true;
    options.raw_reloc_table = true;
    options.cpu = m68k::CpuKind::M68030;
    options.dialect = Madmac;
    options.build_date = 1;
    options.build_time = 2;
    std::string seen;
    // The hook writes to seen by reference, so seen has to outlive both the options and the
    // settings that carry the hook.
    options.message_hook = [&seen](std::string_view text) { seen = text; };

    const PassSettings s = resolve_build_timestamp(options);
    EXPECT_EQ(s.relax_passes, 7u);
    EXPECT_EQ(s.size_opt_flags, 0x1234u);
    // The array lines up with hardware divide, MAC, EMAC and USP in that order, which gives 0, 1,
    // 0, 1. The FPU switch is kept apart in cf_fpu.
    EXPECT_EQ(s.cf_units, (std::array<std::uint8_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(s.cf_fpu, 1);
    EXPECT_EQ(s.cf_isa, ColdFireIsa::B);
    EXPECT_EQ(s.pic, 1);
    EXPECT_EQ(s.opt_forward_branches, 0);
    EXPECT_EQ(s.relax, 1);
    EXPECT_EQ(s.statement_path_only, 1);
    EXPECT_EQ(s.reorder, 1);
    EXPECT_EQ(s.raw_reloc_table, 1);
    EXPECT_EQ(s.cpu, m68k::CpuKind::M68030);
    EXPECT_EQ(s.dialect, Madmac);
    EXPECT_EQ(s.plain_dialect, 0);
    // Calling the hook through the settings must reach the same string, which shows that the
    // caller's hook was carried over and not replaced by the default.
    s.message_hook("hello");
    EXPECT_EQ(seen, "hello");
}

// No row sets more than one of the four flags. The GST form needs both the kind and the dialect:
// kind 1 sets it under GstAsm but not under Devpac3, and GstAsm with kind 7 sets none.
TEST(ResolveBuildTimestamp, OutputKindFlags) {
    struct Case {
        std::uint8_t output_kind;
        Dialect dialect;
        std::uint8_t elf, raw, dri, gst;
    };
    const Case cases[] = {
        {0, Vasm, 1, 0, 0, 0},    {8, Vasm, 1, 0, 0, 0},   {10, Vasm, 0, 1, 0, 0},
        {4, Alcyon, 0, 0, 1, 0},  {1, GstAsm, 0, 0, 0, 1}, {1, Devpac3, 0, 0, 0, 0},
        {7, GstAsm, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The unary plus turns the byte into an int, so the trace prints a number and not a
        // character.
        SCOPED_TRACE(testing::Message() << "kind " << +c.output_kind << " " << dialect_name(c.dialect));
        AssembleOptions options = default_assemble_options();
        options.output_kind = c.output_kind;
        options.dialect = c.dialect;
        options.build_date = 0;
        options.build_time = 0;
        const PassSettings s = resolve_build_timestamp(options);
        EXPECT_EQ(s.elf_container, c.elf);
        EXPECT_EQ(s.raw_image, c.raw);
        EXPECT_EQ(s.dri_object, c.dri);
        EXPECT_EQ(s.gst_link_form, c.gst);
    }
}

TEST(ResolveBuildTimestamp, DialectDerivedSwitches) {
    struct Case {
        Dialect dialect;
        bool allmp;
        std::uint8_t even_before_code;
        std::uint8_t macro_letter_args, resolved_switch, plain;
    };
    // With even_before_code at 2, Lattice and Gas resolve to 0 and the other dialects listed to 1.
    // An explicit value passes through: Gas with 1 stays 1, Vasm with 0 stays 0. Letter arguments
    // are on for the three Devpac dialects, and for Vasm once allmp is set.
    const Case cases[] = {
        {Vasm, false, 2, 0, 1, 1},      {Lattice, false, 2, 0, 0, 1},
        {Gas, false, 2, 0, 0, 0},       {Gas, false, 1, 0, 1, 0},
        {Vasm, false, 0, 0, 0, 1},      {Devpac1, false, 2, 1, 1, 1},
        {Devpac2, false, 2, 1, 1, 1},   {Devpac3, false, 2, 1, 1, 1},
        {Brainstorm, false, 2, 0, 1, 1}, {Vasm, true, 2, 1, 1, 1},
        {Madmac, false, 2, 0, 1, 0},    {Rmac, false, 2, 0, 1, 0},
        {Mri, false, 2, 0, 1, 0},       {Genpc, false, 2, 0, 1, 0},
        {Easyrider, false, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << dialect_name(c.dialect) << " switch "
                                        << +c.even_before_code << " allmp " << c.allmp);
        AssembleOptions options = default_assemble_options();
        options.dialect = c.dialect;
        options.allmp = c.allmp;
        options.even_before_code = c.even_before_code;
        options.build_date = 0;
        options.build_time = 0;
        const PassSettings s = resolve_build_timestamp(options);
        EXPECT_EQ(s.macro_letter_args, c.macro_letter_args);
        EXPECT_EQ(s.even_before_code, c.resolved_switch);
        EXPECT_EQ(s.plain_dialect, c.plain);
    }
}

TEST(ResolveBuildTimestamp, FpuKind) {
    struct Case {
        FpuKind fpu_kind;
        m68k::CpuKind cpu;
        std::uint8_t cf_fpu;
        FpuKind expected;
    };
    using enum m68k::CpuKind;
    // The ColdFire FPU is derived only when three things meet: no FPU kind was chosen, the CPU is
    // a ColdFire and cf_fpu is 1. An explicit kind is kept even then, as the M68882 row shows.
    const Case cases[] = {
        {FpuKind::None, ColdFire, 1, FpuKind::ColdFire},
        {FpuKind::None, M68000, 1, FpuKind::None},
        {FpuKind::None, ColdFire, 0, FpuKind::None},
        {FpuKind::M68882, ColdFire, 1, FpuKind::M68882},
        {FpuKind::M68060, M68060, 0, FpuKind::M68060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.fpu_kind) << "/"
                                        << m68k::cpu_kind_name(c.cpu) << "/" << +c.cf_fpu);
        AssembleOptions options = default_assemble_options();
        options.fpu_kind = c.fpu_kind;
        options.cpu = c.cpu;
        options.cf_fpu = c.cf_fpu;
        options.build_date = 0;
        options.build_time = 0;
        EXPECT_EQ(resolve_build_timestamp(options).fpu_kind, c.expected);
    }
}

// Unlike resolving, filling writes the missing words back into the options. Later calls on the
// same options then see one fixed timestamp, however many passes are resolved from them.
TEST(FillBuildTimestamp, FillsOnlyMissingWordsOnce) {
    AssembleOptions options = default_assemble_options();
    options.build_time = 0x0102;
    CountingClock clock;
    fill_build_timestamp(options, clock.clock);
    EXPECT_EQ(options.build_date, clock_date);
    EXPECT_EQ(options.build_time, 0x0102);
    EXPECT_EQ(clock.reads, 1);

    // Both given now: the clock is not read again and nothing changes.
    fill_build_timestamp(options, clock.clock);
    EXPECT_EQ(clock.reads, 1);
    // Resolving after the fill takes the stored words, so the read count stays at 1.
    EXPECT_EQ(resolve_build_timestamp(options, clock.clock).dos_date, clock_date);
    EXPECT_EQ(clock.reads, 1);

    AssembleOptions empty = default_assemble_options();
    fill_build_timestamp(empty, clock.clock);
    EXPECT_EQ(empty.build_date, clock_date);
    EXPECT_EQ(empty.build_time, clock_time);
}

TEST(DialectProfileForOptions, Overrides) {
    struct Case {
        const char* name;
        Dialect dialect;
        bool strict;
        bool c_precedence;
        std::uint8_t override_1;
        std::uint8_t override_2;
        std::uint8_t labels_need_colon;
        std::uint8_t strict_dialect;
        std::uint8_t precedence_scheme;
        std::uint8_t numeric_locals;
        std::uint8_t mit_operands;
    };
    // Strict mode turns on the colon rule for Rmac and Madmac but not for Vasm, while PureC has it
    // without strict mode. C precedence moves Rmac from scheme 4 to 0 and leaves Vasm at 1. For
    // mit_operands an override of 2 keeps the dialect's own value, 1 for Gas and 0 for Vasm; 0 or
    // 1 replaces it.
    const Case cases[] = {
        {"rmac strict c-precedence", Rmac, true, true, 2, 2, 1, 1, 0, 2, 0},
        {"rmac plain", Rmac, false, false, 2, 2, 0, 0, 4, 2, 0},
        {"rmac c-precedence only", Rmac, false, true, 2, 2, 0, 0, 0, 2, 0},
        {"madmac strict c-precedence", Madmac, true, true, 2, 2, 1, 1, 0, 2, 0},
        {"vasm strict", Vasm, true, false, 2, 2, 0, 1, 1, 2, 0},
        {"vasm c-precedence changes nothing", Vasm, false, true, 2, 2, 0, 0, 1, 2, 0},
        {"purec keeps its colon rule", PureC, false, false, 2, 2, 1, 0, 0, 2, 0},
        {"gas mit operands off", Gas, false, false, 2, 0, 0, 0, 2, 2, 0},
        {"gas mit operands kept", Gas, false, false, 2, 2, 0, 0, 2, 2, 1},
        {"vasm mit operands on", Vasm, false, false, 2, 1, 0, 0, 1, 2, 1},
        {"tristate copied 0", Vasm, false, false, 0, 2, 0, 0, 1, 0, 0},
        {"tristate copied 1", Gas, false, false, 1, 2, 0, 0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssembleOptions options = default_assemble_options();
        options.dialect = c.dialect;
        options.strict_dialect = c.strict;
        options.c_precedence = c.c_precedence;
        options.numeric_locals = c.override_1;
        options.gnu_syntax = c.override_2;
        const ParseOptions profile = dialect_profile_for_options(options);
        EXPECT_EQ(profile.labels_need_colon, c.labels_need_colon);
        EXPECT_EQ(profile.strict_dialect, c.strict_dialect);
        EXPECT_EQ(profile.precedence_scheme, c.precedence_scheme);
        EXPECT_EQ(profile.numeric_locals, c.numeric_locals);
        EXPECT_EQ(profile.mit_operands, c.mit_operands);

        // Everything else is the dialect's own record.
        ParseOptions rest = profile;
        // The five fields that options may change are set back to the dialect's values. Comparing
        // whole records then catches an override that touches some other field.
        const ParseOptions base = dialect_pass_profile(c.dialect);
        rest.labels_need_colon = base.labels_need_colon;
        rest.strict_dialect = base.strict_dialect;
        rest.precedence_scheme = base.precedence_scheme;
        rest.numeric_locals = base.numeric_locals;
        rest.mit_operands = base.mit_operands;
        EXPECT_EQ(rest, base);
    }
}

}  // namespace
}  // namespace asm_core
