// The encoder levels above the 68010: 68020, the 68030 PMMU, the 68040 and
// 68060 MMU, cache and MOVE16 instructions, LPSTOP, ColdFire with MAC and
// EMAC, the FPU, and the final pass's ColdFire restrictions.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/fpu_encoder.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/operand_list.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/tests/isa/encoder_vectors.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/peer_words.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;
using UpperWords = std::vector<std::uint16_t>;
using UpperMessages = std::vector<std::string>;

// The targets a case runs on, each with the peer's flags for it.
enum class UpperTarget : std::uint8_t { M68020, M68030, M68040, M68060, Fpu, ColdFire };

// Gives the flag that selects a target in the peer assembler. M68881 names a coprocessor and no
// CPU, so the caller that assembles per target puts -m68020 in front of it; the other flags select
// a CPU by themselves.
std::string peer_flags(UpperTarget target) {
    switch (target) {
    case UpperTarget::M68020: return "-m68020";
    case UpperTarget::M68030: return "-m68030";
    case UpperTarget::M68040: return "-m68040";
    case UpperTarget::M68060: return "-m68060";
    case UpperTarget::Fpu: return "-m68881";
    // ColdFire is chosen by a chip number. The rows name acc1, acc2 and acc3, which a plain MAC
    // unit with its single accumulator does not have, so the chip picked here has to carry an
    // EMAC.
    case UpperTarget::ColdFire: return "-mcpu=5475";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a target added later without a flag.
    return {};
}

// One line encoded in a fresh pass state through the target's chain, then
// the FPU encoder, then (final pass, ColdFire) the restriction checks.
class UpperLevelEncoderTest : public ::testing::Test {
protected:
    // Settings, symbols and section bytes live here and last until the next configure. Several
    // encode calls in one test therefore append to the same text section, and each instruction
    // starts where the one before it ended.
    PassState state;
    // Collects across encode calls as well, so a check on messages() covers all that was reported
    // since the last configure.
    Diagnostics sink = default_diagnostics();
    // Result of the latest encode. It tells a line that was recognised but refused with an error
    // from one that no encoder took, since both can leave the word list empty.
    bool handled = false;

    void SetUp() override { configure(UpperTarget::M68020); }

    // Starts a target from nothing: symbols, emitted bytes and diagnostics are dropped and the
    // text address is back at 0. Labels, padding, warning levels and ColdFire options must
    // therefore be set after this call; anything set before it is lost.
    void configure(UpperTarget target, Dialect dialect = Dialect::Vasm) {
        state = PassState{};
        sink = default_diagnostics();
        // The dialect is held in two places, the options and the settings themselves. Both are set
        // so that they agree; encode hands the one in the options to the lexer.
        state.settings.options.dialect = dialect;
        state.settings.dialect = dialect;
        // Has to follow the reset of the sink, which would put the default level back. Rows such
        // as chk2.s and the ColdFire add.b expect their size message with warning severity.
        sink.levels[WarningCategory::NonstandardSize] = category_warning;
        switch (target) {
            case UpperTarget::M68020: state.settings.options.cpu = CpuKind::M68020; break;
            case UpperTarget::M68030: state.settings.options.cpu = CpuKind::M68030; break;
            // The 68040, 68060 and ColdFire go through set_target_cpu, while the 68020 and 68030
            // only have their cpu field assigned and keep the other options at their defaults.
            case UpperTarget::M68040: set_target_cpu(state, CpuKind::M68040); break;
            case UpperTarget::M68060: set_target_cpu(state, CpuKind::M68060); break;
            // A 68020 with a separate coprocessor. The integer chain still sees each line first,
            // and what it declines goes on to the FPU encoder because the FPU kind is set.
            case UpperTarget::Fpu:
                state.settings.options.cpu = CpuKind::M68020;
                state.settings.options.fpu_kind = FpuKind::M68881;
                break;
            case UpperTarget::ColdFire: set_target_cpu(state, CpuKind::ColdFire); break;
        }
    }

    // Takes one line through the lexer, operand parser, size split and encoders, and returns only
    // the words this call added. Passing false for final_pass stands for an earlier pass: the
    // ColdFire checks are skipped, and an FPU branch out of range is not reported. After the call,
    // handled and messages() describe the outcome.
    UpperWords encode(std::string_view line, bool final_pass = true) {
        // Without a blank, find gives npos and the substr below takes the whole line, which is
        // what an instruction without operands such as pflusha needs.
        const std::size_t space = line.find(' ');
        const std::string_view mnemonic = line.substr(0, space);
        // The blank put in front keeps the mnemonic out of the first column, where assembler
        // source has its labels.
        auto lexed =
            testing_support::lex_text(" " + std::string(line), state.settings.options.dialect);
        // Qualified because the fixture's own advance, which pads the section, hides the parser
        // function of the same name inside this class. The call steps over the mnemonic, so that
        // the operand list starts at the first operand.
        asm_core::advance(lexed->parser);
        // Must be set before the operands are parsed. The first letter alone decides, so the
        // ColdFire integer instruction ff1 is parsed with the flag on too. The test for an empty
        // mnemonic guards the index.
        lexed->parser.fpu_operands = !mnemonic.empty() && (mnemonic[0] == 'f' || mnemonic[0] == 'F');
        OperandList list = parse_operand_list(lexed->parser, lexed->sink);
        // Operand parsing reports to the lexer's own sink and not to the fixture's. A row whose
        // operands do not parse fails here, and its parse error does not appear in messages().
        EXPECT_TRUE(lexed->sink.records.empty()) << line;
        // Separates mnemonic and size, so trapne.w becomes trapne with size W. The dialect is not
        // passed in: a suffix written without a dot, as in faddx, is left to the encoders, which
        // get the dialect through the state.
        SizeSplit split = split_size_suffix(mnemonic);
        InstructionStatement statement;
        statement.mnemonic = split.base;
        statement.size = split.size;
        statement.operands = list;
        statement.start = 0;
        statement.end = static_cast<std::uint32_t>(line.size());
        // Remembered before encoding, because earlier calls may already have put bytes in the
        // section and those must not be returned again.
        const std::size_t start = state.model.sections.text.bytes.size();
        EvalContext base = make_instruction_context(state, final_pass);
        EvalContext context = refresh_encode_context(state, base);
        handled = encode_for_target(state.settings.options.cpu, statement, encode_target_of(state),
                                    context, sink, "t.s");
        // The FPU encoder gets a line only after the integer chain has declined it and when the
        // options enable an FPU. On the plain 68020 target fadd thus stays unhandled. A ColdFire
        // line encoded here does not go on to the restriction checks, as the other branch needs
        // the integer chain to have taken it.
        if (!handled && fpu_encoding_enabled(state.settings.options)) {
            handled = encode_fpu_instruction(statement, encode_target_of(state), context, sink, "t.s");
        } else if (handled && final_pass && state.settings.options.cpu == CpuKind::ColdFire) {
            // Runs after the bytes are out, so a restriction adds a message and leaves the
            // encoding alone: intouch under ISA B still gives 0xF42B next to its warning.
            check_coldfire_restrictions(statement, state.settings.options, sink, "t.s");
        }
        UpperWords words;
        const std::vector<std::uint8_t>& bytes = state.model.sections.text.bytes;
        // Steps by whole words. The i + 1 bound keeps an odd last byte from being paired with one
        // past the end.
        for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
            // The 68000 family stores the high byte first, so bytes 0xE9 and 0xD0 make 0xE9D0.
            words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        }
        return words;
    }

    // Pads the text section with zero bytes so that the next instruction begins at a chosen
    // address and a label at 0 lies behind it.
    void advance(std::uint32_t bytes) {
        for (std::uint32_t i = 0; i < bytes; ++i) {
            emit_byte(state.model.sections, 0);
        }
    }

    // Defines a text symbol at any address without emitting anything. A label far ahead needs no
    // filler, which is how the branch tests reach distances such as 0x20000.
    void text_label(std::string_view name, std::int64_t address) {
        define_symbol_str(state.model.symbols, name, address, SymSection::text(), 0, 0);
    }

    // Renders each record as severity, category and text in the order reported, for example "error
    // operand-error: EXTB requires Dn". Comparing the whole list checks the number and order of
    // reports along with their wording.
    UpperMessages messages() const {
        UpperMessages texts;
        for (const Diagnostic& record : sink.records) {
            texts.push_back(fmt::format("{} {}: {}", severity_name(record.severity),
                                        warning_category_name(record.category), record.message));
        }
        return texts;
    }
};

// One row of the shared table. The defaults let a row stop early: a line and its words alone mean
// the 68020, no messages, no peer check and the Vasm dialect.
struct UpperLineCase {
    std::string line;
    // What is left in the section, for refused lines too. An empty list together with messages
    // means the line was recognised but emitted nothing; other errors still expect the opcode or
    // the full length.
    UpperWords words;
    UpperMessages messages = {};
    UpperTarget target = UpperTarget::M68020;
    // The same instruction as the peer spells it; empty when the peer is not
    // asked.
    std::string gas = {};
    // Changed only by the faddx row, whose size letter without a dot is accepted in the Gas
    // dialect and declined in the default one.
    Dialect dialect = Dialect::Vasm;
};

// The single source for three users: the encoding test, the comparison with the peer, and the
// vectors exported at the end. A row changed here changes all of them. The table is built anew on
// each call, so callers hold their own copy.
std::vector<UpperLineCase> upper_line_cases() {
    using enum UpperTarget;
    // For rows the peer spells the same way. The others are written out because the peer wants 0x
    // for hexadecimal, an explicit size such as fsin.x, or an operand left out here, as in pack
    // d0,d1,#0.
    const auto same = [](std::string_view line) { return std::string(line); };
    // How the words come about, by bit fields: in bfextu (a0){4:8},d1 the second word is register
    // 1 shifted by 12, offset 4 shifted by 6, and width 8, giving 0x1108. A width of 32 is stored
    // as 0, so bfset d0{0:32} has 0x0000. For register fields, {d1:d2} sets the flags 0x800 and
    // 0x20 beside 0x40 and 2, making 0x0862. With offset 40 the error leaves that field zero,
    // hence 0x1008, while lpstop #$12345 keeps the low 16 bits, 0x2345.
    return {
        // 68020.
        {"bfextu (a0){4:8},d1", {0xE9D0, 0x1108}, {}, M68020, same("bfextu (a0){4:8},d1")},
        {"bfset d0{d1:d2}", {0xEEC0, 0x0862}, {}, M68020, same("bfset d0{d1:d2}")},
        {"bfset d0{0:32}", {0xEEC0, 0x0000}, {}, M68020, same("bfset d0{0:32}")},
        {"bfins d1,(a0){d2:5}", {0xEFD0, 0x1885}, {}, M68020, same("bfins d1,(a0){d2:5}")},
        {"cas2.l d0:d1,d2:d3,(a0):(a1)", {0x0EFC, 0x8080, 0x90C1}, {}, M68020,
         same("cas2.l d0:d1,d2:d3,(a0):(a1)")},
        {"cas.l d1,d2,(a0)", {0x0ED0, 0x0081}, {}, M68020, same("cas.l d1,d2,(a0)")},
        {"pack -(a0),-(a1),#$0f0f", {0x8348, 0x0F0F}, {}, M68020, "pack -(a0),-(a1),#0x0f0f"},
        {"pack d0,d1", {0x8340, 0x0000}, {}, M68020, "pack d0,d1,#0"},
        {"trapne", {0x56FC}, {}, M68020, same("trapne")},
        {"trapne.w #5", {0x56FA, 0x0005}, {}, M68020, same("trapne.w #5")},
        {"trapne.l #5", {0x56FB, 0x0000, 0x0005}, {}, M68020, same("trapne.l #5")},
        {"muls.l d1,d2:d3", {0x4C01, 0x3C02}, {}, M68020, same("muls.l d1,d2:d3")},
        {"muls.l d1,d2", {0x4C01, 0x2802}},
        {"divsl.l d1,d2:d3", {0x4C41, 0x3802}, {}, M68020, same("divsl.l d1,d2:d3")},
        {"divs.l d1,d2:d3", {0x4C41, 0x3C02}, {}, M68020, same("divs.l d1,d2:d3")},
        {"divs.l d1,d2", {0x4C41, 0x2802}, {}, M68020, same("divs.l d1,d2")},
        {"divs.w d1,d2", {0x85C1}, {}, M68020, same("divs.w d1,d2")},
        {"chk2.w (a0),d1", {0x02D0, 0x1800}, {}, M68020, same("chk2.w (a0),d1")},
        {"chk2.l (a0),sp", {0x04D0, 0xF800}, {}, M68020, same("chk2.l (a0),sp")},
        {"cmp2.w (a0),sp", {0x02D0, 0xF000}, {}, M68020, same("cmp2.w (a0),sp")},
        {"rtm sp", {0x06CF}, {}, M68020, same("rtm sp")},
        {"callm #3,(a0)", {0x06D0, 0x0003}, {}, M68020, same("callm #3,(a0)")},
        {"extb.l d3", {0x49C3}, {}, M68020, same("extb.l d3")},
        {"chk2.s (a0),d1", {0x02D0, 0x1800},
         {"warning nonstandard-size: instruction requires .B, .W, or .L size"}},
        {"bftst (a0)", {},
         {"error operand-error: bitfield instruction requires a full `{offset:width}` specifier"}},
        {"bfextu (a0){4:8},a1", {0xE9D0, 0x0108},
         {"error operand-error: BFEXTS/BFEXTU/BFFFO requires destination Dn"}},
        {"cas2.b d0:d1,d2:d3,(a0):(a1)", {},
         {"error nonstandard-size: CAS2 requires a .W or .L size (not .B)"}},
        {"cas2.w d0,d2:d3,(a0):(a1)", {},
         {"error operand-error: CAS2 first operand must be a data-register pair Dc1:Dc2"}},
        {"pack d0,-(a1)", {},
         {"error operand-error: PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj"}},
        {"extb.l a0", {}, {"error operand-error: EXTB requires Dn"}},
        // Fields the 68020 would take silently wrong are errors, the
        // instruction kept at its length.
        {"trapne.b #5", {0x56FC}, {"error operand-error: TRAPcc with an operand takes .W or .L"}},
        {"trapne.w d0", {0x56FC}, {"error operand-error: TRAPcc operand must be an immediate #n"}},
        {"bfextu d0{40:8},d1", {0xE9C0, 0x1008},
         {"error immediate-range: bitfield offset 40 out of range (0..31)"}},
        {"bfextu d0{4:33},d1", {0xE9C0, 0x1100},
         {"error immediate-range: bitfield width 33 out of range (1..32)"}},
        {"bfextu d0{4:0},d1", {0xE9C0, 0x1100},
         {"error immediate-range: bitfield width 0 out of range (1..32)"}},
        // The words of a class's other rows and sizes, each read from its row.
        {"cas.b d1,d2,(a0)", {0x0AD0, 0x0081}, {}, M68020, same("cas.b d1,d2,(a0)")},
        {"cas.w d1,d2,(a0)", {0x0CD0, 0x0081}, {}, M68020, same("cas.w d1,d2,(a0)")},
        {"cas2.w d0:d1,d2:d3,(a0):(a1)", {0x0CFC, 0x8080, 0x90C1}, {}, M68020,
         same("cas2.w d0:d1,d2:d3,(a0):(a1)")},
        {"cmp2.b (a0),d1", {0x00D0, 0x1000}, {}, M68020, same("cmp2.b (a0),d1")},
        {"divul.l d1,d2:d3", {0x4C41, 0x3002}, {}, M68020, same("divul.l d1,d2:d3")},
        {"divu.l d1,d2:d3", {0x4C41, 0x3402}, {}, M68020, same("divu.l d1,d2:d3")},
        {"mulu.l d1,d2:d3", {0x4C01, 0x3402}, {}, M68020, same("mulu.l d1,d2:d3")},
        {"unpk -(a0),-(a1),#$10", {0x8388, 0x0010}, {}, M68020, "unpk -(a0),-(a1),#0x10"},
        {"rtm a2", {0x06CA}, {}, M68020, same("rtm a2")},
        {"bfchg (a0){1:2}", {0xEAD0, 0x0042}, {}, M68020, same("bfchg (a0){1:2}")},
        {"bfclr d0{1:2}", {0xECC0, 0x0042}, {}, M68020, same("bfclr d0{1:2}")},
        {"bfexts (a0){1:2},d3", {0xEBD0, 0x3042}, {}, M68020, same("bfexts (a0){1:2},d3")},
        {"bfffo d1{d2:d3},d4", {0xEDC1, 0x48A3}, {}, M68020, same("bfffo d1{d2:d3},d4")},
        // A bit-field read may name the PC, a write may not.
        {"bftst 8(pc){1:2}", {0xE8FA, 0x0042, 0x0008}},
        {"bfchg 8(pc){1:2}", {0xEAFA, 0x0042, 0x0008},
         {"error illegal-ea: EA mode '(d16,PC)' not allowed here"}},
        {"trapt", {0x50FC}, {}, M68020, same("trapt")},
        {"traphs.w #1", {0x54FA, 0x0001}},

        // The 68030 PMMU.
        {"pmove (a0),tc", {0xF010, 0x4000}, {}, M68030, same("pmove (a0),tc")},
        {"pmove tc,(a0)", {0xF010, 0x4200}, {}, M68030, same("pmove tc,(a0)")},
        {"pmovefd (a0),srp", {0xF010, 0x4900}, {}, M68030, same("pmovefd (a0),srp")},
        {"ploadr #3,(a0)", {0xF010, 0x2213}, {}, M68030, same("ploadr #3,(a0)")},
        {"ploadw d2,(a0)", {0xF010, 0x200A}, {}, M68030, same("ploadw d2,(a0)")},
        {"ptestr dfc,(a0),#7,a1", {0xF010, 0x9F21}, {}, M68030, same("ptestr dfc,(a0),#7,a1")},
        {"pflush #1,#3,(a0)", {0xF010, 0x3871}, {}, M68030, same("pflush #1,#3,(a0)")},
        {"pflush #1,#3", {0xF000, 0x3071}, {}, M68030, same("pflush #1,#3")},
        {"pflusha", {0xF000, 0x2400}, {}, M68030, same("pflusha")},
        {"pmove psr,(a0)", {0xF010, 0x6200}, {}, M68030, same("pmove psr,(a0)")},
        {"pmove mmusr,(a0)", {0xF010, 0x6200}, {}, M68030},
        // Sources size the 64-bit registers .D, a size no integer form has.
        {"pmove.d crp,(a0)", {0xF010, 0x4E00}, {}, M68030},
        {"pmovefd (a0),mmusr", {},
         {"error operand-error: PMOVEFD is only valid loading memory into a paged MMU register "
          "(TC/CRP/SRP/TT0/TT1)"},
         M68030},
        {"pflush #8,#3", {}, {"error immediate-range: MMU function-code immediate must be 0..=7"},
         M68030},
        {"pflush #1,#9", {}, {"error operand-error: PFLUSH mask must be 0..=7"}, M68030},
        {"pvalid val,(a0)", {},
         {"error operand-error: PVALID: 68851-only MMU instruction — not available on the 68030"},
         M68030},
        {"pflusha (a0)", {}, {"error operand-error: PFLUSHA takes no operands on the 68030"},
         M68030},
        {"ptestw #1,(a0),#2", {0xF010, 0x8811}, {}, M68030, same("ptestw #1,(a0),#2")},
        {"pmove (a0),crp", {0xF010, 0x4C00}, {}, M68030, same("pmove (a0),crp")},
        // The 68851's words without a 68030 form, with a row or without.
        {"pload #1,(a0)", {},
         {"error operand-error: PLOAD: 68851-only MMU instruction — not available on the 68030"},
         M68030},
        {"ptest #1,(a0),#2", {},
         {"error operand-error: PTEST: 68851-only MMU instruction — not available on the 68030"},
         M68030},
        {"pflushr (a0)", {},
         {"error operand-error: PFLUSHR: 68851-only MMU instruction — not available on the "
          "68030"},
         M68030},
        {"pflushs #1,#2", {},
         {"error operand-error: PFLUSHS: 68851-only MMU instruction — not available on the "
          "68030"},
         M68030},

        // The 68040 and 68060.
        {"cinvl dc,(a2)", {0xF44A}, {}, M68040, same("cinvl dc,(a2)")},
        {"cpushp bc,(a0)", {0xF4F0}, {}, M68040, same("cpushp bc,(a0)")},
        {"cinva ic", {0xF498}, {}, M68040, same("cinva ic")},
        {"cinv", {0xF4D8}, {}, M68040},
        {"cpush dc", {0xF478}, {}, M68040},
        {"move16 (a1)+,(a3)+", {0xF621, 0xB000}, {}, M68040, same("move16 (a1)+,(a3)+")},
        {"move16 (a1)+,$ff0000", {0xF601, 0x00FF, 0x0000}, {}, M68040,
         "move16 (a1)+,0xff0000"},
        {"pflush (a5)", {0xF50D}, {}, M68040, same("pflush (a5)")},
        {"pflush sp", {0xF50F}, {}, M68040},
        {"pflushan", {0xF510}, {}, M68040},
        {"ptestr (a2)", {0xF56A}, {}, M68040, same("ptestr (a2)")},
        {"ptestw (a3)", {0xF54B}, {}, M68040, same("ptestw (a3)")},
        {"pflushn (a1)", {0xF501}, {}, M68040, same("pflushn (a1)")},
        {"pflusha", {0xF518}, {}, M68040, same("pflusha")},
        {"cinvp ic,(a1)", {0xF491}, {}, M68040, same("cinvp ic,(a1)")},
        {"cpushl ic,(a0)", {0xF4A8}, {}, M68040, same("cpushl ic,(a0)")},
        {"cpusha dc", {0xF478}, {}, M68040, same("cpusha dc")},
        {"cpush bc", {0xF4F8}, {}, M68040},
        {"cinvl xc,(a0)", {0xF4C8},
         {"error unknown-mnemonic: unknown cache specifier 'XC'; expected NC, DC, IC, or BC"},
         M68040},
        {"cinva dc,(a0)", {}, {"error operand-error: CINVA: takes no address operand"}, M68040},
        {"move16 (a1),(a2)", {}, {"error operand-error: unsupported MOVE16 form"}, M68040},
        {"plpaw (a1)", {},
         {"error operand-error: PLPAW: load-physical-address is a 68060-only instruction"},
         M68040},
        {"plpaw (a1)", {0xF589}, {}, M68060, same("plpaw (a1)")},
        {"plpar (a0)", {0xF5C8}, {}, M68060},
        {"lpstop #$2700", {0xF800, 0x01C0, 0x2700}, {}, M68060, "lpstop #0x2700"},
        {"ptestr (a2)", {},
         {"error operand-error: PTESTR: hardware PTEST is not available on the 68060"}, M68060},
        {"ptest (a0)", {}, {"error operand-error: PTEST: not a built-in-MMU instruction"},
         M68060},
        {"pflushr (a0)", {}, {"error operand-error: PFLUSHR: not a built-in-MMU instruction"},
         M68060},
        {"pflushan", {0xF510}, {}, M68060, same("pflushan")},
        // LPSTOP keeps its six bytes after an error.
        {"lpstop", {0xF800, 0x01C0, 0x0000},
         {"error operand-error: instruction requires 1 operand(s)"}, M68060},
        {"lpstop d0", {0xF800, 0x01C0, 0x0000}, {"error operand-error: expected immediate #n"},
         M68060},
        {"lpstop #$12345", {0xF800, 0x01C0, 0x2345},
         {"error immediate-range: LPSTOP immediate 74565 does not fit in 16 bits "
          "(-32768..65535)"},
         M68060},

        // ColdFire with MAC and EMAC.
        {"mac.l d1,d2", {0xA401, 0x0800}, {}, ColdFire, same("mac.l d1,d2")},
        {"msac.l d1,d2,<<,acc3", {0xA481, 0x0B10}, {}, ColdFire, same("msac.l d1,d2,<<,acc3")},
        {"mac.w d1u,d2l", {0xA401, 0x0040}, {}, ColdFire, same("mac.w d1u,d2l")},
        {"mac.l d1,d2,(a0)+,d3", {0xA698, 0x2801}, {}, ColdFire, same("mac.l d1,d2,(a0)+,d3")},
        {"move.l acc2,d3", {0xA583}, {}, ColdFire, same("move.l acc2,d3")},
        {"move.l d1,macsr", {0xA901}, {}, ColdFire, same("move.l d1,macsr")},
        {"movclr.l acc1,d2", {0xA3C2}, {}, ColdFire, same("movclr.l acc1,d2")},
        {"mov3q #-1,d0", {0xA140}, {}, ColdFire, same("mov3q #-1,d0")},
        {"mov3q #7,(a0)", {0xAF50}, {}, ColdFire, same("mov3q #7,(a0)")},
        {"tpf.l #1", {0x51FB, 0x0000, 0x0001}, {}, ColdFire, same("tpf.l #1")},
        {"tpf.w #$1234", {0x51FA, 0x1234}, {}, ColdFire},
        {"wddata.w (a0)", {0xFB50}, {}, ColdFire, same("wddata.w (a0)")},
        {"wddata (a0)", {0xFB90}, {}, ColdFire},
        {"wddata.b (a0)", {0xFB10}, {}, ColdFire, same("wddata.b (a0)")},
        {"wdebug.l (a0)", {0xFBD0, 0x0003}, {}, ColdFire, same("wdebug.l (a0)")},
        {"tpf", {0x51FC}, {}, ColdFire, same("tpf")},
        {"rems.l d1,d2:d3", {0x4C41, 0x3802}, {}, ColdFire, same("rems.l d1,d2:d3")},
        {"remu.l (a0),d0:d1", {0x4C50, 0x1000}, {}, ColdFire, same("remu.l (a0),d0:d1")},
        {"mvs.b d1,d2", {0x7501}, {}, ColdFire, same("mvs.b d1,d2")},
        {"mvz.w #$1234,d0", {0x71FC, 0x1234}, {}, ColdFire, same("mvz.w #0x1234,d0")},
        // The default ColdFire profile is ISA B.
        {"intouch (a3)", {0xF42B}, {"warning cpu-availability: 'INTOUCH' requires ColdFire ISA_c"},
         ColdFire},
        {"mov3q #0,d0", {0xA140},
         {"error immediate-range: MOV3Q immediate must be -1 or in the range 1..7"}, ColdFire},
        {"move.l acc0,acc1", {},
         {"error operand-error: MOVE between two MAC registers is not supported"}, ColdFire},
        {"mac.w d1,d2", {},
         {"error operand-error: ColdFire MAC.W requires a register half selector (e.g. d0u or "
          "d1l)"},
         ColdFire},
        {"tpf.b #1", {}, {"error operand-error: TPF supports only unsized, .W, or .L"}, ColdFire},

        // The FPU.
        {"fadd.x fp1,fp2", {0xF200, 0x0522}, {}, Fpu, same("fadd.x fp1,fp2")},
        {"fadd.d (a0),fp3", {0xF210, 0x55A2}, {}, Fpu, same("fadd.d (a0),fp3")},
        {"fsin fp5", {0xF200, 0x168E}, {}, Fpu, "fsin.x fp5"},
        {"ftst.s d0", {0xF200, 0x443A}, {}, Fpu, same("ftst.s d0")},
        {"ftst fp2", {0xF200, 0x083A}, {}, Fpu, "ftst.x fp2"},
        {"fmove.l d0,fp1", {0xF200, 0x4080}, {}, Fpu, same("fmove.l d0,fp1")},
        {"fmove fp1,(a0)", {0xF210, 0x6880}, {}, Fpu, "fmove.x fp1,(a0)"},
        {"fmove.p fp1,(a0){#5}", {0xF210, 0x6C85}, {}, Fpu, same("fmove.p fp1,(a0){#5}")},
        {"fmove.p fp1,(a0){d2}", {0xF210, 0x7CA0}, {}, Fpu, same("fmove.p fp1,(a0){d2}")},
        {"fmove.p fp1,(a0){#-64}", {0xF210, 0x6CC0}, {}, Fpu, same("fmove.p fp1,(a0){#-64}")},
        {"fmovem.x fp0/fp2,-(a7)", {0xF227, 0xE005}, {}, Fpu, same("fmovem.x fp0/fp2,-(a7)")},
        {"fmovem.x fp0/fp2,(a0)", {0xF210, 0xF0A0}, {}, Fpu, same("fmovem.x fp0/fp2,(a0)")},
        {"fmovem.x (a0)+,fp3", {0xF218, 0xD010}, {}, Fpu, same("fmovem.x (a0)+,fp3")},
        {"fmovem d1,(a0)", {0xF210, 0xF810}, {}, Fpu},
        {"fmovem.l fpcr/fpsr,(a0)", {0xF210, 0xB800}, {}, Fpu, same("fmovem.l fpcr/fpsr,(a0)")},
        // One control register with a data register is the control form.
        {"fmovem.l d3,fpsr", {0xF203, 0x8800}, {}, Fpu, same("fmovem.l d3,fpsr")},
        {"fmovem.l fpcr,d0", {0xF200, 0xB000}, {}, Fpu, same("fmovem.l fpcr,d0")},
        {"fmovem.l fpiar,a2", {0xF20A, 0xA400}, {}, Fpu, same("fmovem.l fpiar,a2")},
        {"fmovem.x d2,-(a7)", {0xF227, 0xE820}, {}, Fpu, same("fmovem.x d2,-(a7)")},
        {"fmovem.x (a7)+,d2", {0xF21F, 0xD820}, {}, Fpu, same("fmovem.x (a7)+,d2")},
        {"fmovem.l fpcr/fpsr,d0", {},
         {"error operand-error: FMOVEM: unsupported operand combination"}, Fpu},
        {"fmovem.x d0,fp0-fp2", {},
         {"error operand-error: FMOVEM: unsupported operand combination"}, Fpu},
        {"fmovem.l d0,d1", {}, {"error operand-error: FMOVEM: unsupported operand combination"},
         Fpu},
        {"fmove.l fpcr,d0", {0xF200, 0xB000}, {}, Fpu, same("fmove.l fpcr,d0")},
        {"fmove.l d0,fpiar", {0xF200, 0x8400}, {}, Fpu, same("fmove.l d0,fpiar")},
        {"fmove.l #3,fpsr", {0xF23C, 0x8800, 0x0000, 0x0003}, {}, Fpu, same("fmove.l #3,fpsr")},
        {"fmovecr #$0f,fp1", {0xF200, 0x5C8F}, {}, Fpu, "fmovecr #0x0f,fp1"},
        {"fsincos.x fp0,fp1:fp2", {0xF200, 0x0131}, {}, Fpu, same("fsincos.x fp0,fp1:fp2")},
        {"fseq d0", {0xF240, 0x0001}, {}, Fpu, same("fseq d0")},
        {"ftrapeq", {0xF27C, 0x0001}, {}, Fpu, same("ftrapeq")},
        {"ftrapne.w #5", {0xF27A, 0x000E, 0x0005}, {}, Fpu, same("ftrapne.w #5")},
        {"ftrapgt.l #5", {0xF27B, 0x0012, 0x0000, 0x0005}, {}, Fpu, same("ftrapgt.l #5")},
        {"ftrapgt #5", {0xF27A, 0x0012, 0x0005}, {}, Fpu},
        {"fsave -(a7)", {0xF327}, {}, Fpu, same("fsave -(a7)")},
        {"frestore (a7)+", {0xF35F}, {}, Fpu, same("frestore (a7)+")},
        {"fnop", {0xF280, 0x0000}, {}, Fpu, same("fnop")},
        {"faddx fp0,fp1", {0xF200, 0x00A2}, {}, Fpu, same("faddx fp0,fp1"), Dialect::Gas},
        {"fbra *", {},
         {"error operand-error: unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid "
          "FP predicates)"},
         Fpu},
        {"fsincos.x fp0,fp1", {},
         {"error operand-error: FSINCOS destination must be an FPc:FPs register pair"}, Fpu},
        {"fmovem (a0),(a1)", {},
         {"error operand-error: FMOVEM: unsupported operand combination"}, Fpu},
        // Store forms of operations other than FMOVE do not exist.
        {"fadd fp0,(a0)", {},
         {"error operand-error: FADD takes no memory destination (only FMOVE stores FPn to "
          "<ea>)"},
         Fpu},
        {"fmovecr #$1ff,fp1", {0xF200, 0x5C80},
         {"error immediate-range: FMOVECR index 511 out of range (0..127)"}, Fpu},

        // FPU immediates.
        {"fmove.x #1.5,fp0", {0xF23C, 0x4800, 0x3FFF, 0x0000, 0xC000, 0x0000, 0x0000, 0x0000},
         {}, Fpu},
        {"fmove #1.5,fp0", {0xF23C, 0x4800, 0x3FFF, 0x0000, 0xC000, 0x0000, 0x0000, 0x0000},
         {}, Fpu},
        {"fmove.s #1.5,fp0", {0xF23C, 0x4400, 0x3FC0, 0x0000}, {}, Fpu, "fmove.s #0r1.5,fp0"},
        {"fmove.d #1.5,fp0", {0xF23C, 0x5400, 0x3FF8, 0x0000, 0x0000, 0x0000}, {}, Fpu,
         "fmove.d #0r1.5,fp0"},
        {"fmove.l #1.5,fp0", {0xF23C, 0x4000, 0x3FC0, 0x0000}, {}, Fpu},
        {"fmove.p #1234.5678,fp0",
         {0xF23C, 0x4C00, 0x0003, 0x0001, 0x2345, 0x6780, 0x0000, 0x0000}, {}, Fpu},
        {"fmove.p #-0.001,fp0", {0xF23C, 0x4C00, 0xC003, 0x0001, 0x0000, 0x0000, 0x0000, 0x0000},
         {}, Fpu},
        {"fmove.b #$FFFF,fp0", {0xF23C, 0x5800, 0xFFFF}, {}, Fpu},
        {"fmove.b #-1,fp0", {0xF23C, 0x5800, 0x00FF}, {}, Fpu},
        {"fmove.b #300,fp0", {0xF23C, 0x5800},
         {"error immediate-range: FPU .b integer immediate 300 out of range (-128..255)"}, Fpu},
        {"fmove.w #1.5,fp0", {0xF23C, 0x5000},
         {"error nonstandard-size: FPU immediate: a floating-point literal needs a .l/.s/.d/.x "
          "size"},
         Fpu},
        {"fmove.s #{$3fc00000},fp0", {0xF23C, 0x4400, 0x3FC0, 0x0000}, {}, Fpu},
        {"fmove #{$3fff0000,$c0000000,0},fp0",
         {0xF23C, 0x4800, 0x3FFF, 0x0000, 0xC000, 0x0000, 0x0000, 0x0000}, {}, Fpu},
        {"fmove #{$3ff80000,0},fp0", {0xF23C, 0x4800},
         {"error operand-error: raw FPU immediate is 8 bytes but the size needs 12"}, Fpu},
    };
}

// Runs the whole table. Configuring per row means no row sees another's symbols, bytes or
// messages, so rows can be added or reordered freely.
TEST_F(UpperLevelEncoderTest, EncodesEachLevelsInstructions) {
    for (const UpperLineCase& c : upper_line_cases()) {
        SCOPED_TRACE(c.line);
        configure(c.target, c.dialect);
        // Has to come before the two checks below, since encode sets handled and fills the sink
        // they read.
        EXPECT_EQ(encode(c.line), c.words);
        // Holds for the rows that expect errors too. A refused instruction still counts as taken;
        // reported as unhandled, it would be offered to the next encoder after its error was
        // already out.
        EXPECT_TRUE(handled);
        EXPECT_EQ(messages(), c.messages);
    }
}

// The rows with a peer spelling, assembled by the peer per target.
TEST_F(UpperLevelEncoderTest, PeerAssemblesTheSameWords) {
    // The comparison needs the assembler and also objcopy, so a machine without either skips the
    // test and does not fail it.
    if (!testing_support::m68k_peer_installed()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // All rows of a target are joined into one source and one expected word list, which takes one
    // assembler run per target and not one per row. A mismatch therefore shows two long lists, and
    // the row has to be found by its position in them.
    std::map<UpperTarget, std::pair<std::string, UpperWords>> per_target;
    for (const UpperLineCase& c : upper_line_cases()) {
        // Rows without a peer spelling are covered by the encoding test alone.
        if (c.gas.empty()) {
            continue;
        }
        // The map entry is created on first use and bound by reference, so both appends reach the
        // map. Source and words must grow in the same step, because the comparison relies on their
        // common order.
        auto& [source, words] = per_target[c.target];
        source += fmt::format(" {}\n", c.gas);
        words.insert(words.end(), c.words.begin(), c.words.end());
    }
    // The extended and packed immediates as the peer's data directives
    // write them.
    auto& [fpu_source, fpu_words] = per_target[UpperTarget::Fpu];
    // Checks the bit patterns of 1.5 apart from any instruction. The three directives add 6, 2 and
    // 4 words, the twelve appended to the expected list next. They must come after the table's
    // rows here because they follow those rows in the word list.
    fpu_source += " .extend 1.5\n .single 1.5\n .double 1.5\n";
    fpu_words.insert(fpu_words.end(), {0x3FFF, 0x0000, 0xC000, 0x0000, 0x0000, 0x0000, 0x3FC0,
                                       0x0000, 0x3FF8, 0x0000, 0x0000, 0x0000});
    for (const auto& [target, expected] : per_target) {
        SCOPED_TRACE(peer_flags(target));
        std::vector<std::string> flags;
        // The FPU flag says nothing about the CPU, so the base CPU is named first. The other
        // targets need just their own flag.
        if (target == UpperTarget::Fpu) {
            flags.push_back("-m68020");
        }
        flags.push_back(peer_flags(target));
        const auto words = testing_support::peer_text_words(dir, flags, expected.first);
        // Stops the test here on failure, as the result is dereferenced on the next line; the
        // peer's error text is printed with it.
        ASSERT_TRUE(words.has_value()) << words.error();
        EXPECT_EQ(*words, expected.second);
    }
}

// The lines the 680x0 encoders now refuse are refused by the peer as well.
TEST_F(UpperLevelEncoderTest, PeerRefusesTheLinesMendedIntoErrors) {
    // Only the assembler is looked up. This test reads its exit code and output and not the object
    // file, so objcopy is not needed.
    const std::string as = fs::testing::find_on_path("m68k-linux-gnu-as");
    if (as.empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Each line has an error row in the table above, written here as the peer reads it, for
    // example 0x1ff for $1ff. The flag sits beside the line because the refusal depends on the
    // target.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"-m68060", "lpstop"},          {"-m68060", "lpstop d0"},
        {"-m68020", "trapne.b #5"},      {"-m68020", "bfextu d0{40:8},d1"},
        {"-m68881", "fmovecr #0x1ff,fp1"}, {"-m68881", "fadd.x fp0,(a0)"},
    };
    for (const auto& [flag, line] : lines) {
        SCOPED_TRACE(line);
        dir.write("bad.s", fmt::format(" {}\n", line));
        // The option --register-prefix-optional lets the lines name registers as d0 and fp1
        // without the percent sign. Without it the peer could reject a line for its register
        // names, and the test would pass for the wrong reason.
        auto run = fs::testing::run_peer(
            {as, "-m68020", flag, "--register-prefix-optional", dir / "bad.s", "-o", dir / "bad.o"},
            dir);
        // A warning counts as refusal as well, since the peer can accept a doubtful line with exit
        // code 0 and only warn about it.
        const bool refused = run.exit_code != 0 || run.output.find("Warning") != std::string::npos;
        EXPECT_TRUE(refused) << run.output;
    }
}

TEST_F(UpperLevelEncoderTest, FpuBranchesPickTheirFormFromTheDisplacement) {
    // The next three branches share one section and start at 0, 4 and 10, as the first takes four
    // bytes and the second six. Their expected displacements hold for this order alone.
    configure(UpperTarget::Fpu);
    text_label("near", 2 + 0x11E);  // 0x11E past the displacement word at 2
    // Out of reach for 16 bits. From the displacement field at 12 the distance is 0x20000 - 12 =
    // 0x1FFF4, above 0x7FFF, so the unsized branch takes the long form: 0xF2C1 with the words
    // 0x0001 and 0xFFF4.
    text_label("far", 0x20000);
    // The long form differs from this opcode by bit 0x40, which turns 0xF281 into 0xF2C1. The low
    // bits hold the condition, 1 for eq.
    EXPECT_EQ(encode("fbeq near"), (UpperWords{0xF281, 0x011E}));
    // At 4: displacement 0x120 - 4 - 2.
    EXPECT_EQ(encode("fbeq.l near"), (UpperWords{0xF2C1, 0x0000, 0x011A}));
    // At 10: beyond 16 bits without .L.
    EXPECT_EQ(encode("fbeq far"), (UpperWords{0xF2C1, 0x0001, 0xFFF4}));
    // Widening an unsized branch is silent; the long form chosen for the far label brings no
    // warning.
    EXPECT_TRUE(messages().empty());

    // Clears the section, so the next branch starts at 0 again, and drops the labels defined
    // above.
    configure(UpperTarget::Fpu);
    text_label("loop", 4 + 0x11C);  // 0x11C past the displacement word at 4
    // The displacement field of the second fdbne is at 10, its distance 39990. That is over 32767,
    // and unlike fbeq this instruction is not widened, so the range error is due. The low 16 bits
    // are still written and the length stays six bytes.
    text_label("distant", 40000);
    // The condition sits in a word of its own, 0x000E for ne, between opcode and displacement. The
    // displacement is therefore counted from byte 4 and not from byte 2: 0x120 - 4 = 0x11C.
    EXPECT_EQ(encode("fdbne d3,loop"), (UpperWords{0xF24B, 0x000E, 0x011C}));
    EXPECT_TRUE(messages().empty());
    // At 6: displacement 40000 - 6 - 4 does not fit 16 bits.
    EXPECT_EQ(encode("fdbne d3,distant"), (UpperWords{0xF24B, 0x000E, 40000 - 10}));
    // Stops the test before the index below if nothing was reported. The earlier encodes left the
    // sink empty, so the one record belongs to the distant branch.
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::BranchRange);
    EXPECT_EQ(sink.records[0].severity, Severity::Error);
    // Before the final pass the range is not judged.
    configure(UpperTarget::Fpu);
    // Defined again because configure emptied the symbol table. The address is the same, so only
    // the pass differs from the failing case.
    text_label("distant", 40000);
    (void)encode("fdbne d3,distant", false);
    EXPECT_TRUE(messages().empty());
}

TEST_F(UpperLevelEncoderTest, FpuBranchesOfferTheirSizingSlot) {
    configure(UpperTarget::Fpu);
    // No label named later exists, and in an earlier pass that is no error. The branch takes its
    // short form with a zero displacement and leaves the choice of size to the slot checked below.
    EXPECT_EQ(encode("fbne later", false), (UpperWords{0xF28E, 0x0000}));
    // Asserted before slot 0 is read, so that a branch which captured nothing stops the test here.
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    RelocSlot unknown = state.model.sections.captured_slots[0];
    EXPECT_EQ(unknown.rule->id, SizingRuleId::FpuBranch);
    // Rung 0 is the form with a 16-bit displacement and rung 1 the one with 32 bits, as the words
    // on either side show. Floor 0 and ceiling 1 leave the unsized branch free to grow from four
    // bytes to six.
    EXPECT_EQ(unknown.initial_rung, 0u);
    EXPECT_EQ(unknown.floor, 0u);
    EXPECT_EQ(unknown.ceiling, 1u);
    EXPECT_EQ(unknown.first.present, 1u);

    // Needed so that the slot read next comes from the .l branch and not from the one before.
    configure(UpperTarget::Fpu);
    EXPECT_EQ(encode("fbne.l later", false), (UpperWords{0xF2CE, 0x0000, 0x0000}));
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    RelocSlot written_long = state.model.sections.captured_slots[0];
    EXPECT_EQ(written_long.initial_rung, 1u);
    // A written .l fixes the lower limit too. With the floor at 1 the branch cannot shrink to the
    // short form, even where the target turns out to be near.
    EXPECT_EQ(written_long.floor, 1u);
}

// A target that stops evaluating at a trailing name reads the rest as a
// comment, for FPU branches and long branches as for the 68000 branches.
TEST_F(UpperLevelEncoderTest, TrailingNameOfAnFpuOrLongBranchTargetReadsAsAComment) {
    struct UpperTrailingCase {
        UpperTarget target;
        const char* line;
        UpperWords words;
    };
    // Each branch sits at 16 and goes back to 0, so its displacement is minus the address of the
    // displacement field. For fbeq and bra.l that is 18, giving 0xFFEE and 0xFFFFFFEE; for fdbne
    // the condition word moves it to 20, giving 0xFFEC.
    const UpperTrailingCase cases[] = {
        {UpperTarget::Fpu, "fbeq back|again", {0xF281, 0xFFEE}},
        {UpperTarget::Fpu, "fdbne d3,back|again", {0xF24B, 0x000E, 0xFFEC}},
        {UpperTarget::ColdFire, "bra.l back|again", {0x60FF, 0xFFFF, 0xFFEE}},
    };
    for (const UpperTrailingCase& row : cases) {
        SCOPED_TRACE(row.line);
        configure(row.target);
        // The warning level and the symbol table flag below belong to objects that configure
        // replaces, so both are set anew for each row, after it.
        sink.levels[WarningCategory::ParserHeuristic] = category_warning;
        state.model.symbols.implicit_extern = true;
        advance(16);
        text_label("back", 0);
        // The words depend on back alone. Read as an operator, the bar would join both names into
        // one expression; here the bar and again add nothing to the displacement.
        EXPECT_EQ(encode(row.line), row.words);
        // Exactly one warning is expected. The assertion also protects the index into messages()
        // that follows.
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(messages()[0],
                  "warning parser-heuristic: branch target expression does not evaluate past "
                  "this point — interpreting the trailing expression as a comment");
    }
}

TEST_F(UpperLevelEncoderTest, ColdFireLongBranchesAndExternalTargets) {
    configure(UpperTarget::ColdFire);
    text_label("ahead", 0x100);
    // The long form is a 0xFF low byte in the opcode followed by 32 bits counted from address 2,
    // so 0x100 - 2 = 0xFE.
    EXPECT_EQ(encode("bra.l ahead"), (UpperWords{0x60FF, 0x0000, 0x00FE}));
    // Lies in the data section, whose distance from text is not known while assembling. The bsr.l
    // can therefore not be resolved on the spot as the bra.l was.
    define_symbol_str(state.model.symbols, "elsewhere", 8, SymSection::data(), 0, 0);
    EXPECT_EQ(encode("bsr.l elsewhere"), (UpperWords{0x61FF, 0x0000, 0x0000}));
    // A single entry also shows that the bra.l within the text section needed no relocation.
    ASSERT_EQ(state.model.sections.text.relocs.size(), 1u);
    EXPECT_EQ(state.model.sections.text.relocs[0].kind, RelocKind::Pc32);
    // The bsr.l starts at 6, after the six bytes of the bra.l, and its 32-bit field follows the
    // opcode at 8.
    EXPECT_EQ(state.model.sections.text.relocs[0].offset, 8u);
    // Equal to the offset by coincidence: this 8 is the address of elsewhere in its section.
    // Moving the branch would change the offset and leave the addend alone.
    EXPECT_EQ(state.model.sections.text.relocs[0].addend, 8);
    EXPECT_TRUE(messages().empty());
}

// What no level of a target knows is declined, so that the caller can try
// the FPU, a macro or a directive word.
TEST_F(UpperLevelEncoderTest, EachLevelDeclinesWhatItsTargetLacks) {
    struct DeclineCase {
        UpperTarget target;
        std::string line;
    };
    // Each line fails for want of a feature in the target, and some have a counterpart in the
    // table that encodes: lpstop on the 68060, pmove on the 68030, faddx in the Gas dialect. This
    // differs from pvalid on the 68030, which is recognised there and refused with an error.
    const std::vector<DeclineCase> cases = {
        {UpperTarget::M68020, "pmove (a0),tc"}, {UpperTarget::M68020, "lpstop #1"},
        {UpperTarget::M68040, "lpstop #1"},     {UpperTarget::M68020, "fadd fp0,fp1"},
        {UpperTarget::Fpu, "maac d0,d1"},       {UpperTarget::Fpu, "faddx fp0,fp1"},
    };
    for (const DeclineCase& c : cases) {
        SCOPED_TRACE(c.line);
        configure(c.target);
        // Declining must leave no trace. Bytes or messages left behind would stay in the output
        // when the caller then finds the word to be a macro or a directive.
        EXPECT_TRUE(encode(c.line).empty());
        EXPECT_FALSE(handled);
        EXPECT_TRUE(messages().empty());
    }
}

// One line checked under a chosen ColdFire revision and set of units. Only the messages are
// compared, not the words. A row that gives neither option runs as ISA B with the units below.
struct ColdFireRuleCase {
    std::string line;
    UpperMessages messages;
    ColdFireIsa isa = ColdFireIsa::B;
    // One flag per unit, by position. The rows show the first entry governing the divide and
    // remainder words and the third governing mac: {0, 0, 1, 1} makes divu.l warn, {1, 0, 0, 1}
    // makes mac.l warn.
    std::array<std::uint8_t, 4> units = {1, 0, 1, 1};
};

// The final pass's ColdFire checks, at the levels the fixture sets
// (nonstandard-size as a warning, the others at their defaults).
TEST_F(UpperLevelEncoderTest, ColdFireRestrictionsInTheFinalPass) {
    // Many rows come in pairs that change one option, to show that the option alone decides. ff1
    // warns under B and is silent under APlus and C, while tas warns under APlus and is silent
    // under B and C. With the divide unit off, mulu.l stays silent although divu.l and rems.l
    // warn.
    const std::vector<ColdFireRuleCase> cases = {
        {"movep.w d0,4(a0)", {"warning cpu-availability: 'MOVEP' is not available on ColdFire"}},
        {"movec d0,vbr", {}},
        {"divu.l d0,d1", {"warning cpu-availability: 'DIVU' requires the ColdFire div module (--cf-div)"},
         ColdFireIsa::B, {0, 0, 1, 1}},
        {"add.b d0,d1", {"warning nonstandard-size: size Byte is not valid for 'ADD' on ColdFire"}},
        {"mulu.w d0,d1", {}},
        {"move.l (0,a0,d0.w),d1",
         {"warning ea-mode: ColdFire index register must be .L (Xn.W not supported)"}},
        {"move.l (0,a0,d0.l*4),d1",
         {"warning ea-mode: ColdFire ISA_A does not support index scale >1 (scale factor 4 "
          "unsupported)"},
         ColdFireIsa::A},
        {"move.l ([4,a0]),d1",
         {"warning ea-mode: memory-indirect addressing is not available on ColdFire"}},
        {"movem.l d0-d1,-(a7)",
         {"warning ea-mode: ColdFire MOVEM does not allow (An)+ or -(An)"}},
        {"mac.l d1,d2", {}},
        {"msac.l d1,d2", {}},
        {"movclr.l acc0,d1", {}},
        // The FPU unit that CPU COLDFIRE selects takes the FPU instructions.
        {"fadd.d (a0),fp3", {}},
        {"mac.l d1,d2", {"warning cpu-availability: 'MAC' requires the ColdFire mac module (--cf-mac)"},
         ColdFireIsa::B, {1, 0, 0, 1}},
        // The ISA revisions are sets: A+ and B each add their own.
        {"ff1 d0", {"warning cpu-availability: 'FF1' requires ColdFire ISA_aplus or ISA_c"},
         ColdFireIsa::B},
        {"byterev d0", {"warning cpu-availability: 'BYTEREV' requires ColdFire ISA_aplus or ISA_c"},
         ColdFireIsa::B},
        {"ff1 d0", {}, ColdFireIsa::APlus},
        {"byterev d0", {}, ColdFireIsa::APlus},
        {"tas (a0)", {"warning cpu-availability: 'TAS' requires ColdFire ISA_b or ISA_c"},
         ColdFireIsa::APlus},
        {"mov3q #1,d0", {"warning cpu-availability: 'MOV3Q' requires ColdFire ISA_b or ISA_c"},
         ColdFireIsa::APlus},
        {"tas (a0)", {}, ColdFireIsa::B},
        {"mov3q #1,d0", {}, ColdFireIsa::B},
        {"ff1 d0", {}, ColdFireIsa::C},
        {"tas (a0)", {}, ColdFireIsa::C},
        {"mov3q #1,d0", {}, ColdFireIsa::C},
        {"intouch (a0)", {"warning cpu-availability: 'INTOUCH' requires ColdFire ISA_c"},
         ColdFireIsa::B},
        {"stldsr #$2700", {}, ColdFireIsa::C},
        // What a ColdFire target lacks is what its CPUs lack: no revision at
        // all, or not the one selected; the divide unit takes the divide and
        // remainder words and no multiply.
        {"rol.l #1,d0", {"warning cpu-availability: 'ROL' is not available on ColdFire"}},
        {"cas.l d0,d1,(a0)", {"warning cpu-availability: 'CAS' is not available on ColdFire"}},
        {"sats.l d0", {"warning cpu-availability: 'SATS' requires ColdFire ISA_b or ISA_c"},
         ColdFireIsa::APlus},
        {"extb.l d0", {}, ColdFireIsa::A},
        {"rems.l d1,d2:d3",
         {"warning cpu-availability: 'REMS' requires the ColdFire div module (--cf-div)"},
         ColdFireIsa::B, {0, 0, 1, 1}},
        {"divsl.l d1,d3",
         {"warning cpu-availability: 'DIVSL' requires the ColdFire div module (--cf-div)"},
         ColdFireIsa::B, {0, 0, 1, 1}},
        {"mulu.l d0,d1", {}, ColdFireIsa::B, {0, 0, 1, 1}},
    };
    for (const ColdFireRuleCase& c : cases) {
        SCOPED_TRACE(c.line);
        configure(UpperTarget::ColdFire);
        // Revision and units are written over what configure has just set up for ColdFire, so
        // these two lines cannot move above it.
        state.settings.options.cf_isa = c.isa;
        state.settings.options.cf_units = c.units;
        (void)encode(c.line);
        // A restriction is a warning on an instruction that was encoded, so handled stays true in
        // the rows with messages too.
        EXPECT_TRUE(handled);
        EXPECT_EQ(messages(), c.messages);
    }
    configure(UpperTarget::ColdFire);
    state.settings.options.cf_isa = ColdFireIsa::C;
    // The instruction has two fixed words, 0x40E7 and 0x46FC, with the immediate as the third.
    EXPECT_EQ(encode("stldsr #$2700"), (UpperWords{0x40E7, 0x46FC, 0x2700}));
    // The same words as this line has in the table for the separate FPU target.
    EXPECT_EQ(encode("fadd.d (a0),fp3"), (UpperWords{0xF210, 0x55A2}));
    // Pass 1 makes no restriction report.
    configure(UpperTarget::ColdFire);
    (void)encode("movep.w d0,4(a0)", false);
    // In the final pass this very line gives the MOVEP warning of the first row. Holding the check
    // back until then keeps a program assembled in several passes from reporting it more than
    // once.
    EXPECT_TRUE(messages().empty());
}

// Needs no fixture, as both functions turn a double into words without any pass state.
TEST(FpuImmediateFormats, ExtendedAndPackedForms) {
    // The first word is the sign and an exponent biased by 0x3FFF, the second is padding, and the
    // last four are a 64-bit mantissa whose leading 1 is stored. For 1.5 the exponent is 0 and the
    // binary mantissa 1.1, hence 0x3FFF and 0xC000.
    EXPECT_EQ(extended_words(1.5),
              (std::array<std::uint16_t, 6>{0x3FFF, 0, 0xC000, 0, 0, 0}));
    // The sign bit 0x8000 joins the exponent 0x3FFF + 1 = 0x4000 to give 0xC000. The mantissa is
    // exactly 1, leaving just its top bit, 0x8000.
    EXPECT_EQ(extended_words(-2.0),
              (std::array<std::uint16_t, 6>{0xC000, 0, 0x8000, 0, 0, 0}));
    EXPECT_EQ(extended_words(0.0), (std::array<std::uint16_t, 6>{}));
    // Negative zero compares equal to zero, so a test by value would lose its sign. The sign bit
    // has to be read from the double itself.
    EXPECT_EQ(extended_words(-0.0), (std::array<std::uint16_t, 6>{0x8000, 0, 0, 0, 0, 0}));
    // The smallest subnormal double is 2^-1074: a normal extended value.
    EXPECT_EQ(extended_words(4.9406564584124654e-324),
              (std::array<std::uint16_t, 6>{0x3BCD, 0, 0x8000, 0, 0, 0}));
    // Infinity is the largest exponent with an empty mantissa. The leading 1 that normal values
    // store is absent here.
    EXPECT_EQ(extended_words(HUGE_VAL), (std::array<std::uint16_t, 6>{0x7FFF, 0, 0, 0, 0, 0}));

    // Packed decimal holds one digit per four bits: 1234.5678 is 1.2345678 times 10 to the 3, so
    // the first long has exponent 003 and the digit 1, and the other two hold the 16 digits after
    // the point.
    EXPECT_EQ(packed_decimal_longs(1234.5678),
              (std::array<std::uint32_t, 3>{0x00030001, 0x23456780, 0}));
    // The two signs are separate bits, 0x80000000 for the number and 0x40000000 for its exponent.
    // Both are set for -1 times 10 to the -3, which gives 0xC003 in the upper half.
    EXPECT_EQ(packed_decimal_longs(-0.001),
              (std::array<std::uint32_t, 3>{0xC0030001, 0, 0}));
    // The sum is 0.30000000000000004 and not 0.3. Its 4 is the sixteenth digit after the point,
    // the last place the format has, so this value shows that the digits are not cut short.
    EXPECT_EQ(packed_decimal_longs(0.1 + 0.2),
              (std::array<std::uint32_t, 3>{0x40010003, 0x00000000, 0x00000004}));
    // The exponent fills all three of its decimal digits, 3, 0 and 0, which stand as 0x0300 in the
    // upper half of the first long.
    EXPECT_EQ(packed_decimal_longs(1e300),
              (std::array<std::uint32_t, 3>{0x03000001, 0, 0}));
}

} // namespace

// Passes the table's lines to users outside this file with the CPU, FPU kind and dialect they
// need. The expected words and messages are not included, and the rows that end in an error are.
std::vector<testing_support::EncoderVector> testing_support::upper_level_encoder_vectors() {
    std::vector<EncoderVector> vectors;
    for (const UpperLineCase& c : upper_line_cases()) {
        // Starts as a 68020. The M68020 case can therefore do nothing, and the Fpu case adds only
        // its FPU kind, matching the setup in configure.
        EncoderVector vector{c.line, CpuKind::M68020, c.dialect};
        // Has to agree with the switch in configure, or an exported line would run on another
        // target than the one its row was written for.
        switch (c.target) {
        case UpperTarget::M68020: break;
        case UpperTarget::M68030: vector.cpu = CpuKind::M68030; break;
        case UpperTarget::M68040: vector.cpu = CpuKind::M68040; break;
        case UpperTarget::M68060: vector.cpu = CpuKind::M68060; break;
        case UpperTarget::Fpu: vector.fpu_kind = FpuKind::M68881; break;
        case UpperTarget::ColdFire: vector.cpu = CpuKind::ColdFire; break;
        }
        vectors.push_back(std::move(vector));
    }
    return vectors;
}

} // namespace asm_core
