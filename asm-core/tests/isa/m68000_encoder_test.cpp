/*
 * Encodes single source lines for the 68000 family and compares the machine words, the diagnostics
 * and the relocations with expected values. The fixture lexes a line, parses its operands, splits
 * the size off the mnemonic, runs the encoder chain of the chosen CPU and reads back the bytes
 * that were added to the text section. One large table of lines drives the plain encodings, is
 * checked against the GNU assembler where that is installed, and is handed out as input vectors.
 * The later tests set up labels, options and passes themselves for branches, relocations and
 * sizing slots. State lives in the fixture and builds up over successive lines until configure
 * replaces it.
 */
#include "asm-core/src/isa/m68000_encoder.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/isa/encoder_chain.hpp"
#include "asm-core/src/isa/movec_group.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/operand_list.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/model/section_state.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/isa/encoder_vectors.hpp"
#include "asm-core/tests/support/peer_words.hpp"
#include "fs/tests/peer_process.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;
using M68kWords = std::vector<std::uint16_t>;
using M68kMessages = std::vector<std::string>;

// Bits are counted from 0, and bit must be smaller than the width of SizeOptFlags, since a larger
// shift is undefined. The rows below name an optimisation by its bit, so opt_bit(1) is the value
// 2.
constexpr SizeOptFlags opt_bit(unsigned bit) {
    return SizeOptFlags{1} << bit;
}

// A relocation on one line: its kind, the offset of its field, the addend
// and what it names (a symbol, or a section by its kind).
std::vector<std::string> reloc_lines(const std::vector<SectionReloc>& relocs) {
    // A result looks like "Pc16 at 10 +4 to ext". The addend is printed with its sign even when it
    // is zero, so +0 appears in expected texts.
    std::vector<std::string> lines;
    for (const SectionReloc& reloc : relocs) {
        std::string line = fmt::format("{} at {} {:+}", reloc_kind_name(reloc.kind), reloc.offset,
                                       reloc.addend);
        if (reloc.symbol) {
            line += fmt::format(" to {}", *reloc.symbol);
        }
        if (reloc.target_section) {
            // The number is the enumerator value of the section kind; the expectations below show
            // 0 for text and 1 for data.
            line += fmt::format(" in section {}", static_cast<int>(reloc.target_section->kind));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// One line encoded in a fresh pass state: its words and its diagnostics as
// "severity category: message".
class M68000EncoderTest : public ::testing::Test {
protected:
    // Holds sections, symbols, settings and layout, so lines encoded one after another see each
    // other's bytes and labels.
    PassState state;
    Diagnostics sink = default_diagnostics();
    // Result of the latest encode call: whether some encoder of the chain took the mnemonic. A
    // line refused with an error still counts as handled.
    bool handled = false;

    // Tests that need no special settings start from plain 68000, the Vasm dialect and no size
    // optimisation.
    void SetUp() override { configure(CpuKind::M68000, Dialect::Vasm, 0); }

    // Starts from nothing: labels, bytes, relocations, captured slots and collected messages are
    // dropped. Labels, option changes and advance calls must therefore come after it, and a test
    // may call it again for an independent second part.
    void configure(CpuKind cpu, Dialect dialect, SizeOptFlags opts) {
        state = PassState{};
        sink = default_diagnostics();
        state.settings.options.cpu = cpu;
        // The dialect is kept in two places, in the options and in the settings, and both are set
        // so that code reading either one sees the same dialect.
        state.settings.options.dialect = dialect;
        state.settings.dialect = dialect;
        state.settings.options.size_opt_flags = opts;
        // Reports at the level of nonstandard-size show as warnings here.
        sink.levels[WarningCategory::NonstandardSize] = category_warning;
    }

    // Encodes "mnemonic[.size] operands" at the current location.
    M68kWords encode(std::string_view line, bool final_pass = true) {
        // A line with no operands has no space, so find gives npos and the substring is the whole
        // line. One with operands is cut at its first space, which means the line must not begin
        // with a blank.
        const std::size_t space = line.find(' ');
        const std::string_view mnemonic = line.substr(0, space);
        // The whole line is lexed, as a source line is: an operand text
        // alone would start with what some dialects take for a comment.
        auto lexed =
            testing_support::lex_text(" " + std::string(line), state.settings.options.dialect);
        // Steps over the mnemonic so that parsing starts at the operands. The qualified name is
        // needed because the fixture's own advance, which takes a byte count, hides the free
        // function.
        asm_core::advance(lexed->parser);
        OperandList list = parse_operand_list(lexed->parser, lexed->sink);
        // Turns move.l into the base move and a long size. A suffix without a dot, as in movel, is
        // not split here but left to the encoder.
        SizeSplit split = split_size_suffix(mnemonic);
        InstructionStatement statement;
        statement.mnemonic = split.base;
        statement.size = split.size;
        statement.operands = list;
        statement.start = 0;
        statement.end = static_cast<std::uint32_t>(line.size());
        // Remembers where the new code begins, so the returned words belong to this line alone
        // although the section keeps growing.
        const std::size_t start = state.model.sections.text.bytes.size();
        EvalContext base = make_instruction_context(state, final_pass);
        EvalContext context = refresh_encode_context(state, base);
        // The encoder appends to the text section and to the sink. Only the fixture sees those
        // effects, which is why encode can return bare words and leave handled and messages to be
        // asked for afterwards.
        handled = encode_for_target(state.settings.options.cpu, statement, encode_target_of(state),
                                    context, sink, "t.s");
        M68kWords words;
        const std::vector<std::uint8_t>& bytes = state.model.sections.text.bytes;
        // Joins two bytes with the high one first, the byte order of the 68000. An odd byte at the
        // end would be left out, so the result shows whole words.
        for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
            words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        }
        return words;
    }

    // Moves the location counter on by `bytes`.
    void advance(std::uint32_t bytes) {
        // Puts real zero bytes into the section, because the location counter follows the bytes.
        // After advance(16) the next instruction stands at offset 16 and its relocation offsets
        // count from there.
        for (std::uint32_t i = 0; i < bytes; ++i) {
            emit_byte(state.model.sections, 0);
        }
    }

    // The address is an offset in the text section and need not be reached yet: a label at 32
    // while the code stands at 16 serves as a forward target.
    void text_label(std::string_view name, std::int32_t address) {
        define_symbol_str(state.model.symbols, name, address, SymSection::text(), 0, 0);
    }

    // Gives everything reported since the last configure, in order. A test that encodes several
    // lines has to expect the messages of all of them.
    M68kMessages messages() const {
        M68kMessages texts;
        for (const Diagnostic& record : sink.records) {
            texts.push_back(fmt::format("{} {}: {}", severity_name(record.severity),
                                        warning_category_name(record.category), record.message));
        }
        return texts;
    }
};

// One row of the shared table. The trailing fields have defaults, so a short row means the 68000,
// the Vasm dialect, no optimisation, no message and no question to the peer.
struct M68kLineCase {
    std::string line;
    // Words expected in the section, also for rows that report an error. Some errors write
    // nothing, others write a word with a zero in the faulty field, and the difference is part of
    // the check.
    M68kWords words;
    // Must match in full, so an empty list says that the line is accepted without even a warning.
    M68kMessages messages = {};
    CpuKind cpu = CpuKind::M68000;
    Dialect dialect = Dialect::Vasm;
    SizeOptFlags opts = 0;
    // The same instruction as the peer spells it; empty when the peer is not
    // asked.
    std::string gas = {};
    // Kept apart from cpu because the peer can be stricter: movec a1,cacr is encoded here for the
    // 68010, while the peer is asked about it as a 68020.
    CpuKind gas_cpu = CpuKind::M68000;
};

// Serves three users: the encoding test, the peer comparison and the exported vectors. The same
// line may appear several times with another dialect or optimisation bit, so a row is told apart
// by its settings as well. With bit 1, move.l #127,d3 becomes MOVEQ, 0x767F; #128 no longer fits a
// signed byte and keeps its six bytes; without the bit #127 keeps the long form too.
std::vector<M68kLineCase> m68k_line_cases() {
    const Dialect vasm = Dialect::Vasm;
    const CpuKind m68000 = CpuKind::M68000;
    const CpuKind m68010 = CpuKind::M68010;
    const CpuKind m68020 = CpuKind::M68020;
    // The mask of MOVEM is reversed for predecrement: D0 and A1 are bits 0 and 9 in normal order,
    // but 15 and 6 for -(sp), which makes 0x8040. Popping a2/a3 from (a7)+ may be split into two
    // MOVEA.L, yet (a2)+ with the same list may not, since the first load would overwrite the
    // pointer. ADDQ #8 is 0x5040 because the three-bit field holds 8 as 0, so the refused values 0
    // and 9, which write that same word, differ from it by their message.
    return {
        // Plain encodings.
        {"exg a1,d2", {0xC589}, {}, m68000, vasm, 0, "exg a1,d2"},
        {"movem.l d0-d7/a0-a6,-(sp)", {0x48E7, 0xFFFE}, {}, m68000, vasm, 0,
         "movem.l d0-d7/a0-a6,-(sp)"},
        {"movem.l (sp)+,d0-d7/a0-a6", {0x4CDF, 0x7FFF}, {}, m68000, vasm, 0,
         "movem.l (sp)+,d0-d7/a0-a6"},
        {"movem.w d0/a1,-(sp)", {0x48A7, 0x8040}, {}, m68000, vasm, 0, "movem.w d0/a1,-(sp)"},
        {"movep.w d1,4(a2)", {0x038A, 0x0004}, {}, m68000, vasm, 0, "movep.w d1,4(a2)"},
        {"movep.l 0(a0),d2", {0x0548, 0x0000}, {}, m68000, vasm, 0, "movep.l 0(a0),d2"},
        {"move.l usp,a3", {0x4E6B}, {}, m68000, vasm, 0, "move.l usp,a3"},
        {"move.l a3,usp", {0x4E63}, {}, m68000, vasm, 0, "move.l a3,usp"},
        {"move #$2700,sr", {0x46FC, 0x2700}, {}, m68000, vasm, 0, "move.w #0x2700,sr"},
        {"move.l #$2700,sr", {0x46FC, 0x2700}},
        {"cmpm.b (a0)+,(a1)+", {0xB308}, {}, m68000, vasm, 0, "cmpm.b (a0)+,(a1)+"},
        {"abcd -(a0),-(a1)", {0xC308}, {}, m68000, vasm, 0, "abcd -(a0),-(a1)"},
        {"addx.l d1,d2", {0xD581}, {}, m68000, vasm, 0, "addx.l d1,d2"},
        {"eor.w d1,(a0)", {0xB350}, {}, m68000, vasm, 0, "eor.w d1,(a0)"},
        {"and.w d1,d2", {0xC441}, {}, m68000, vasm, 0, "and.w d1,d2"},
        {"andi #$fb,ccr", {0x023C, 0x00FB}, {}, m68000, vasm, 0, "andi.b #0xfb,ccr"},
        {"or #$700,sr", {0x007C, 0x0700}, {}, m68000, vasm, 0, "ori.w #0x700,sr"},
        {"mulu #3,d0", {0xC0FC, 0x0003}, {}, m68000, vasm, 0, "mulu.w #3,d0"},
        {"divs (a1),d7", {0x8FD1}, {}, m68000, vasm, 0, "divs.w (a1),d7"},
        {"ror (a0)", {0xE6D0}, {}, m68000, vasm, 0, "ror.w (a0)"},
        {"lsr.l #8,d1", {0xE089}, {}, m68000, vasm, 0, "lsr.l #8,d1"},
        {"roxl.w d2,d3", {0xE573}, {}, m68000, vasm, 0, "roxl.w d2,d3"},
        {"asl d0", {0xE340}, {}, m68000, vasm, 0, "asl.w #1,d0"},
        {"asl #1,(a0)", {0xE1D0}, {}, m68000, vasm, 0, "asl.w (a0)"},
        {"btst #7,d0", {0x0800, 0x0007}, {}, m68000, vasm, 0, "btst #7,d0"},
        {"bset d1,(a0)", {0x03D0}, {}, m68000, vasm, 0, "bset d1,(a0)"},
        {"btst d1,#5", {0x033C, 0x0005}, {}, m68000, vasm, 0, "btst d1,#5"},
        {"btst #3,(4,pc)", {0x083A, 0x0003, 0x0004}, {}, m68000, vasm, 0, "btst #3,(4,pc)"},
        {"sne d0", {0x56C0}, {}, m68000, vasm, 0, "sne d0"},
        {"shs (a1)", {0x54D1}, {}, m68000, vasm, 0, "scc (a1)"},
        {"st d7", {0x50C7}, {}, m68000, vasm, 0, "st d7"},
        {"sf -(a2)", {0x51E2}, {}, m68000, vasm, 0, "sf -(a2)"},
        {"stop #$2700", {0x4E72, 0x2700}, {}, m68000, vasm, 0, "stop #0x2700"},
        {"link a6,#-8", {0x4E56, 0xFFF8}, {}, m68000, vasm, 0, "link.w a6,#-8"},
        {"trap #15", {0x4E4F}, {}, m68000, vasm, 0, "trap #15"},
        {"dbra d0,*-10", {0x51C8, 0xFFF4}, {}, m68000, vasm, 0, "dbra d0,.-10"},
        {"dbnz d1,*", {0x56C9, 0xFFFE}},
        {"dbne d1,*", {0x56C9, 0xFFFE}},
        {"dbz d1,*", {0x57C9, 0xFFFE}},
        {"vsync", {0x3F3C, 0x0025, 0x4E4E, 0x548F}},
        {"line_a 5", {0xA005}},
        {"linea #5", {0xA005}},
        {"line_a d0", {0xA000}, {"error operand-error: line_a requires a numeric trap vector"}},
        // An immediate demanded and none given: the word written would be 0.
        {"stop d0", {0x4E72, 0x0000}, {"error operand-error: expected immediate #n"}},
        {"ext.b d0", {0x4880}, {"error nonstandard-size: EXT needs .W or .L"}},
        {"exg d1,#3", {}, {"error operand-error: EXG requires two data or address registers"}},
        {"cmp (a0),a1", {0xB2D0}},
        // A pair of mixed kinds is refused, never written as nothing.
        {"subx d0,(a0)", {}, {"error operand-error: SUBX requires Dn,Dn or -(An),-(An)"}},
        {"addx.l (a0)+,d1", {}, {"error operand-error: ADDX requires Dn,Dn or -(An),-(An)"}},
        {"sbcd d0,-(a1)", {}, {"error operand-error: SBCD requires Dn,Dn or -(An),-(An)"}},
        {"movec vbr,d0", {0x4E7A, 0x0801}, {}, m68010, vasm, 0, "movec vbr,d0", m68010},
        {"movec a1,cacr", {0x4E7B, 0x9002}, {}, m68010, vasm, 0, "movec a1,cacr", m68020},
        {"movec sp,usp", {0x4E7B, 0xF800}, {}, m68010},
        {"movec pcr,d7", {0x4E7A, 0x7808}, {}, m68010},
        {"moves.l d1,(a0)", {0x0E90, 0x1800}, {}, m68010, vasm, 0, "moves.l d1,(a0)", m68010},
        {"moves.b (a2),a3", {0x0E12, 0xB000}, {}, m68010},
        {"moves (a0),d0", {0x0E50, 0x0000}, {}, m68010},
        {"bkpt #5", {0x484D}, {}, m68010, vasm, 0, "bkpt #5", m68010},
        {"rtd #8", {0x4E74, 0x0008}, {}, m68010, vasm, 0, "rtd #8", m68010},
        {"rtd d0", {}, {"error operand-error: RTD requires an immediate operand"}, m68010},

        // Size optimisations, one bit at a time.
        {"move.l #127,d3", {0x767F}, {}, m68000, vasm, opt_bit(1)},
        {"move.l #-128,d3", {0x7680}, {}, m68000, vasm, opt_bit(1)},
        {"move.l #128,d3", {0x263C, 0x0000, 0x0080}, {}, m68000, vasm, opt_bit(1)},
        {"move.l #127,d3", {0x263C, 0x0000, 0x007F}},
        {"add.l #1,d0", {0x5280}, {}, m68000, vasm, opt_bit(12), "add.l #1,d0"},
        {"sub.w #8,d3", {0x5143}, {}, m68000, vasm, opt_bit(12), "sub.w #8,d3"},
        {"add.l #1,d0", {0xD0BC, 0x0000, 0x0001}},
        {"add.l #1,d0", {0x0680, 0x0000, 0x0001}, {}, m68000, Dialect::Gas},
        {"adda.w #4,a1", {0x5849}, {}, m68000, vasm, opt_bit(8)},
        {"add.b #1,a0",
         {},
         {"error illegal-ea: An destination is not valid at byte size: there is no ADDA/SUBA.B "
          "form"},
         m68000,
         vasm,
         opt_bit(8)},
        {"adda.l #100,a2", {0x45EA, 0x0064}, {}, m68000, vasm, opt_bit(9), "lea 100(a2),a2"},
        {"suba.l #100,sp", {0x4FEF, 0xFF9C}, {}, m68000, vasm, opt_bit(9), "lea -100(sp),sp"},
        {"adda.l #$1234,a0", {0xD0FC, 0x1234}, {}, m68000, vasm, opt_bit(14)},
        {"adda.l #$12345,a0", {0xD1FC, 0x0001, 0x2345}, {}, m68000, vasm, opt_bit(14)},
        {"cmpa.l #10,a0", {0xB0FC, 0x000A}, {}, m68000, vasm, opt_bit(17), "cmpa.w #10,a0"},
        {"cmpa.l #10,a0", {0xB1FC, 0x0000, 0x000A}, {}, m68000, vasm, 0, "cmpa.l #10,a0"},
        {"cmpa #10,a0", {0xB0FC, 0x000A}, {}, m68000, vasm, 0, "cmpa.w #10,a0"},
        {"clr.l d2", {0x7400}, {}, m68000, vasm, opt_bit(7)},
        {"clr.l d2", {0x4282}},
        {"lea 8(a3),a3", {0x504B}, {}, m68000, vasm, opt_bit(4)},
        {"lea 9(a3),a3", {0x47EB, 0x0009}, {}, m68000, vasm, opt_bit(4), "lea 9(a3),a3"},
        {"lea 0(a3),a3", {0x47EB, 0x0000}, {}, m68000, vasm, opt_bit(4)},
        {"movem.l (a7)+,a2/a3", {0x245F, 0x265F}, {}, m68000, vasm, opt_bit(13)},
        {"movem.l (a7)+,d0/a2", {0x4CDF, 0x0401}, {}, m68000, vasm, opt_bit(13)},
        {"movem.w (a7)+,a2/a3", {0x4C9F, 0x0C00}, {}, m68000, vasm, opt_bit(13)},
        {"movem.l (a0),d1", {0x2210}, {}, m68000, vasm, opt_bit(18)},
        {"movem.l (a0),d1", {0x4CD0, 0x0002}, {}, m68000, vasm, 0, "movem.l (a0),d1"},
        {"movem.l (a0),d1", {0x4CD0, 0x0002}, {}, m68000, Dialect::Gas, opt_bit(18)},
        // SP alone in a register position is A7.
        {"movem.l sp,-(a0)", {0x48E0, 0x0001}},
        {"movem.l (a0)+,sp", {0x4CD8, 0x8000}},

        // Dialects.
        {"add.w #300,d1", {0xD27C, 0x012C}},
        {"add.w #300,d1", {0x0641, 0x012C}, {}, m68000, Dialect::Gas},
        {"move #5,d0", {0x303C, 0x0005}},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, vasm, opt_bit(1)},
        {"move.l #5,d0", {0x7005}, {}, m68000, vasm, opt_bit(1)},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, Dialect::Devpac3},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, Dialect::PureC},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, Dialect::Madmac},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, Dialect::Rmac},
        {"move #5,d0", {0x303C, 0x0005}, {}, m68000, Dialect::Genpc},
        {"move ccr,d0", {0x42C0}},
        {"move ccr,d0", {0x40C0}, {}, m68000, Dialect::Devpac2},
        {"move d0,ccr", {0x44C0}},
        {"cmp #5,d2", {0xB47C, 0x0005}},
        {"movel d0,d1", {0x2200}, {}, m68000, Dialect::Gas},
        {"moveq.l #1,d0", {0x7001}, {}, m68000, Dialect::Gas},

        // Messages.
        {"asl #9,d0",
         {},
         {"error immediate-range: shift/rotate count 9 has no immediate encoding — the count "
          "field holds 1..8; load 9 into a data register and use the register-count form"}},
        {"move.b d0,a1",
         {},
         {"error illegal-ea: An destination is not valid at byte size: there is no MOVEA.B "
          "form"}},
        {"movec d0,xyz", {0x4E7B, 0x0000}, {"error operand-error: unknown control register 'xyz'"},
         m68010},
        {"movec d0,d1", {}, {"error operand-error: MOVEC requires a control register operand"},
         m68010},
        {"moveq #300,d0", {0x702C}, {"error immediate-range: MOVEQ immediate 300 out of range (-128..255)"}},
        {"moveq #200,d0",
         {0x70C8},
         {"warning immediate-range: MOVEQ immediate 200 exceeds the signed 8-bit range "
          "(-128..127)"}},
        {"tst a0",
         {0x4A48},
         {"warning cpu-availability: TST An is not valid on 68000 (use TST on a Dn after MOVEA, "
          "or compare against 0)"}},
        {"tst a0", {0x4A48}, {}, m68020},
        {"move.d d0,a1", {}, {"error nonstandard-size: size .D is not valid for 'MOVE'"}},
        {"add.x d0,d1", {}, {"error nonstandard-size: size .X is not valid for 'ADD'"}},
        {"btst #1,#2", {0x083C, 0x0001}, {"error illegal-ea: EA mode '#imm' not allowed here"}},
        {"bset d0,#1", {0x01FC, 0x0001}, {"error illegal-ea: EA mode '#imm' not allowed here"}},
        {"tst.w #1", {0x4A7C, 0x0001},
         {"warning cpu-availability: EA mode '#imm' is not available here before the 68020"}},
        {"tst.w #1", {0x4A7C, 0x0001}, {}, m68020},

        // Faults mended.
        {"clr a1",
         {0x93C9},
         {"warning cpu-availability: CLR An is not valid on 68000 (synthesized as SUBA.L An,An)"},
         m68000,
         vasm,
         0,
         "suba.l a1,a1"},
        {"clr.w a1",
         {0x93C9},
         {"warning cpu-availability: CLR An is not valid on 68000 (synthesized as SUBA.L An,An)"}},
        {"clr a1", {0x93C9}, {}, m68000, Dialect::Madmac},
        {"clr.b a1", {}, {"error operand-error: cannot use '.b' with an address register"}},
        {"movem.w (a0),d1", {0x4C90, 0x0002}, {}, m68000, vasm, opt_bit(18)},
        {"movem.w (a0),a1", {0x3250}, {}, m68000, vasm, opt_bit(18)},
        {"movem.l (a2)+,a2/a3", {0x4CDA, 0x0C00}, {}, m68000, vasm, opt_bit(13)},
        {"addq #9,d0",
         {0x5040},
         {"error immediate-range: ADDQ immediate 9 has no quick encoding — the data field holds "
          "1..8; use ADDI or ADD for other values"}},
        {"addq #0,d0",
         {0x5040},
         {"error immediate-range: ADDQ immediate 0 has no quick encoding — the data field holds "
          "1..8; use ADDI or ADD for other values"}},
        {"addq #8,d0", {0x5040}},
        {"subq #0,d0",
         {0x5140},
         {"error immediate-range: SUBQ immediate 0 has no quick encoding — the data field holds "
          "1..8; use SUBI or SUB for other values"}},
        {"subq.l #8,a0", {0x5188}, {}, m68000, vasm, 0, "subq.l #8,a0"},
        {"addq.b #1,a0",
         {},
         {"error illegal-ea: An destination is not valid at byte size: there is no ADDQ/SUBQ.B "
          "form"}},
        {"seq", {}, {"error operand-error: Scc requires a destination operand"}},
        {"divu", {}, {"error operand-error: instruction requires 2 operands"}},
        {"muls #3,d1", {0xC3FC, 0x0003}, {}, m68000, vasm, 0, "muls #3,d1"},
        {"trap #16", {0x4E40}, {"error immediate-range: TRAP vector 16 out of range (0..15)"}},
        {"bkpt #9", {0x4848}, {"error immediate-range: BKPT vector 9 out of range (0..7)"}, m68010},
        {"rtd #$12345",
         {0x4E74, 0x0000},
         {"error immediate-range: RTD displacement 74565 out of range (-32768..=65535)"},
         m68010},
        {"asl #3,(a0)",
         {},
         {"error immediate-range: shift/rotate count 3 has no immediate encoding — the count "
          "field holds 1..8; load 3 into a data register and use the register-count form"}},
        {"addi.w #1,sr",
         {},
         {"error operand-error: ADDI to SR does not exist on any 680x0 (only ANDI, ORI and EORI "
          "have status-register forms)"}},
        {"cmpi.b #1,ccr",
         {},
         {"error operand-error: CMPI to CCR does not exist on any 680x0 (only ANDI, ORI and EORI "
          "have status-register forms)"}},
        {"eori #1,ccr", {0x0A3C, 0x0001}},
        {"tst.b a0",
         {},
         {"error illegal-ea: TST.B An is not encodable on any 680x0: the address-register form "
          "is word/long only (write TST.W An or TST.L An)"}},
        {"movem.l d0,d1",
         {},
         {"error illegal-ea: MOVEM requires a memory operand (one side must be an address, not a "
          "register)"}},
        {"swap a3", {0x4840}, {"error operand-error: expected data register Dn"}},
        {"move usp,d0", {0x4E68}, {"error operand-error: expected address register An"}},
        // A name that is still no register in the final pass is refused:
        // the D0 written in its place is wrong code.
        {"swap nothing", {0x4840}, {"error equr-unresolved: expected data register Dn"}},
    };
}

TEST_F(M68000EncoderTest, LinesEncodeAsTheTableSays) {
    for (const M68kLineCase& c : m68k_line_cases()) {
        SCOPED_TRACE(fmt::format("{} ({}, {})", c.line, m68k::cpu_kind_name(c.cpu),
                                 dialect_name(c.dialect)));
        configure(c.cpu, c.dialect, c.opts);
        // This row needs an undefined name that stays unresolved. With implicit externals on, a
        // name not defined anywhere can be taken as an import instead. The switch is set after
        // configure, which would reset it.
        if (c.line == "swap nothing") {
            state.model.symbols.implicit_extern = false;
        }
        EXPECT_EQ(encode(c.line), c.words);
        // Holds for the refused rows as well: the mnemonic was recognised, and the fault lies in
        // its operands or size.
        EXPECT_TRUE(handled);
        EXPECT_EQ(messages(), c.messages);
    }
}

// Compares the peer with the words in the table and not with a fresh encoding. The test above ties
// the encoder to the same table, so the two together show that encoder and peer agree.
TEST_F(M68000EncoderTest, PeerAssemblesTheSameWords) {
    if (!testing_support::m68k_peer_installed()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Gathers the rows by CPU, so that the peer is started once for a CPU and not once for a row.
    std::map<CpuKind, std::pair<std::string, M68kWords>> per_cpu;
    for (const M68kLineCase& c : m68k_line_cases()) {
        if (c.gas.empty()) {
            continue;
        }
        // Indexing creates an empty pair for a CPU seen for the first time, and the references let
        // the next lines append to it in place.
        auto& [source, words] = per_cpu[c.gas_cpu];
        source += fmt::format(" {}\n", c.gas);
        // Words are joined in the same order as the source lines. No row boundaries are kept, so
        // one instruction of a different length shifts the comparison of what follows it.
        words.insert(words.end(), c.words.begin(), c.words.end());
    }
    for (const auto& [cpu, expected] : per_cpu) {
        SCOPED_TRACE(std::string(m68k::cpu_kind_name(cpu)));
        const auto words = testing_support::peer_text_words(
            dir, {fmt::format("-m{}", m68k::cpu_kind_name(cpu))}, expected.first);
        // Stops here on failure, since the words are read right after; the peer's own error text
        // is shown.
        ASSERT_TRUE(words.has_value()) << words.error();
        EXPECT_EQ(*words, expected.second);
    }
}

// The lines refused above are instructions no 680x0 has: the peer refuses
// them too (TRAP #16 with a warning).
TEST_F(M68000EncoderTest, PeerRefusesTheLinesMendedIntoErrors) {
    const std::string as = fs::testing::find_on_path("m68k-linux-gnu-as");
    if (as.empty()) {
        GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Written in the peer's spelling, with explicit sizes and 0x for hexadecimal, so that a
    // refusal comes from the operand and not from the notation.
    const std::vector<std::string> lines = {
        "addq.l #9,d0",    "addq.l #0,d0",  "trap #16",     "bkpt #9",      "rtd #0x12345",
        "asl.w #3,(a0)",   "addi.w #1,sr",  "tst.b a0",     "movem.l d0,d1", "swap a3",
        "move.l usp,d0",   "addq.b #1,a0"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        dir.write("bad.s", fmt::format(" {}\n", line));
        // The 68020 is chosen because BKPT and RTD do not exist on the plain 68000, where they
        // would be refused whatever their operand. The other option lets registers be written
        // without a percent sign.
        auto run = fs::testing::run_peer(
            {as, "-m68020", "--register-prefix-optional", dir / "bad.s", "-o", dir / "bad.o"}, dir);
        // A warning counts as a refusal too, because the peer can assemble a doubtful line and
        // still exit with 0.
        const bool refused = run.exit_code != 0 || run.output.find("Warning") != std::string::npos;
        EXPECT_TRUE(refused) << run.output;
    }
}

// An unknown mnemonic is reported through handled alone, with no words and no message, so that the
// caller can decide what to do with the name. The line movel d0,d1 is in the list because the Vasm
// dialect does not fold glued suffixes; the table above has it accepted under Gas.
TEST_F(M68000EncoderTest, MnemonicsOfNoLevelAreNotHandled) {
    for (std::string_view line : {"movel d0,d1", "bt x", "bf x", "fmove fp0,fp1", "x"}) {
        SCOPED_TRACE(std::string(line));
        configure(CpuKind::M68000, Dialect::Vasm, 0);
        EXPECT_TRUE(encode(line).empty());
        EXPECT_FALSE(handled);
        EXPECT_TRUE(messages().empty());
    }
    configure(CpuKind::M68000, Dialect::Vasm, 0);
    // A counter-check with a known mnemonic: it shows that handled can still become true under the
    // same settings.
    EXPECT_EQ(encode("nop"), (M68kWords{0x4E71}));
    EXPECT_TRUE(handled);
}

// The three lines share one sink, so their messages are compared as one list in order. The first
// two use the wording operand(s) and MOVE uses operands, and both texts are fixed here.
TEST_F(M68000EncoderTest, MissingOperandsAreCountedErrors) {
    EXPECT_TRUE(encode("swap").empty());
    EXPECT_TRUE(encode("lea (a0)").empty());
    EXPECT_TRUE(encode("move.l d0").empty());
    EXPECT_EQ(messages(), (M68kMessages{"error operand-error: instruction requires 1 operand(s)",
                                        "error operand-error: instruction requires 2 operand(s)",
                                        "error operand-error: instruction requires 2 operands"}));
}

TEST_F(M68000EncoderTest, EveryTargetChainEndsInThe68000Encoder) {
    // Runs over the CPU kinds in all_cpu_kinds, so a kind added there is tested without a change
    // here. A chain that does not fall through to the base encoder would leave MOVE.W unhandled.
    for (CpuKind cpu : m68k::all_cpu_kinds) {
        SCOPED_TRACE(std::string(m68k::cpu_kind_name(cpu)));
        configure(cpu, Dialect::Vasm, 0);
        EXPECT_EQ(encode("move.w d1,d2"), (M68kWords{0x3401}));
        // MOVEC is expected to give the same words for the plain 68000 as for the later CPUs.
        // Messages are not compared in this test, so a complaint about availability would go
        // unnoticed here.
        EXPECT_EQ(encode("movec vbr,d0"), (M68kWords{0x4E7A, 0x0801}));
        EXPECT_TRUE(handled);
    }
}

// ----- Branches -----

TEST_F(M68000EncoderTest, ShortBranchToTheNextInstruction) {
    // The target is the instruction right after the branch, a displacement of 0. The short form
    // cannot express that, because a zero displacement byte announces that a displacement word
    // follows. BRA can give way to a NOP of the same length, 0x4E71; BSR cannot, since it has to
    // push a return address.
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    EXPECT_EQ(encode("bra.s *+2"), (M68kWords{0x4E71}));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(encode("bsr.s *+2"), (M68kWords{0x6100, 0x0000}));
    EXPECT_EQ(messages(),
              (M68kMessages{"warning nonstandard-size: BSR to the immediately-following "
                            "instruction cannot use the short form — promoted to .W"}));
}

TEST_F(M68000EncoderTest, UnsizedBranchForms) {
    struct UnsizedBranchCase {
        std::string line;
        SizeOptFlags opts;
        // Goes into opt_forward_branches and decides whether a branch to a later label may be
        // short. Backward branches are not affected by it in these rows.
        bool forward_short;
        M68kWords words;
    };
    // The branch stands at 16 and its displacement counts from 18. The label back at 0 gives -18,
    // byte 0xEE or word 0xFFEE; ahead at 32 gives 14, which is 0x0E. Without bit 2 the word form
    // is kept even when the distance is short. The last row has a label called d0, which a branch
    // must read as a symbol and not as a register.
    const std::vector<UnsizedBranchCase> cases = {
        {"bra back", opt_bit(2), false, {0x60EE}},
        {"bra ahead", opt_bit(2), false, {0x6000, 0x000E}},
        {"bra ahead", opt_bit(2), true, {0x600E}},
        {"bra *+2", 0, false, {0x6000, 0x0000}},
        {"bra back", 0, false, {0x6000, 0xFFEE}},
        {"bra *+2", opt_bit(2) | opt_bit(6), false, {0x4E71}},
        {"bsr *+2", opt_bit(2) | opt_bit(6), false, {0x6100, 0x0000}},
        {"bra d0", opt_bit(2), false, {0x60EE}},
    };
    for (const UnsizedBranchCase& c : cases) {
        SCOPED_TRACE(c.line);
        configure(CpuKind::M68000, Dialect::Vasm, c.opts);
        state.settings.options.opt_forward_branches = c.forward_short ? 1 : 0;
        advance(16);
        text_label("back", 0);
        text_label("d0", 0);
        // Written as a sum to show the distance: 16 bytes beyond the start of the branch.
        text_label("ahead", 16 + 16);
        EXPECT_EQ(encode(c.line), c.words);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(M68000EncoderTest, SizedBranchRangeReports) {
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    // The displacement is 0x202 less 2, so 512, too far for a byte. The word form is written with
    // a warning instead of an error.
    EXPECT_EQ(encode("bra.b *+$202"), (M68kWords{0x6000, 0x0200}));
    // The displacement is 65536 and the 68000 has no 32-bit branch, so it is an error and the
    // displacement word is left at 0. The star means the start of this line, so the four bytes
    // before it do not matter.
    EXPECT_EQ(encode("bra.l *+$10002"), (M68kWords{0x6000, 0x0000}));
    EXPECT_EQ(messages(),
              (M68kMessages{
                  "warning branch-promotion: short branch (.S/.B) displacement 512 is out of range "
                  "(-128..=127) — promoted to .W (vasm rejects this outright; use -Werror to fail "
                  "here)",
                  "error branch-range: branch displacement 65536 does not fit the 16-bit word form "
                  "(-32768..=32767) and the 68000 has no long conditional branch — this target "
                  "cannot be encoded (vasm: error 2029)"}));
    // The 68020 does have the long form: the low byte 0xFF announces a 32-bit displacement, here
    // 0x00010000. The new setup also drops the two messages above.
    configure(CpuKind::M68020, Dialect::Vasm, opt_bit(2));
    EXPECT_EQ(encode("bra.l *+$10002"), (M68kWords{0x60FF, 0x0001, 0x0000}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(M68000EncoderTest, BranchToAnExternalCarriesARelocation) {
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    // Declared as an import before encoding, so its address is left to the linker and the
    // displacement fields hold 0.
    declare_imported(state.model.symbols, "ext");
    advance(8);
    EXPECT_EQ(encode("beq ext+4"), (M68kWords{0x6700, 0x0000}));
    EXPECT_EQ(encode("beq.s ext+4"), (M68kWords{0x6700}));
    // The first branch starts at 8 with its word field at 10, the very place the CPU counts from,
    // so the addend stays +4. The second starts at 12 with its byte field at 13, one before the
    // counting point 14, so the addend drops to +3.
    EXPECT_EQ(reloc_lines(state.model.sections.text.relocs),
              (std::vector<std::string>{"Pc16 at 10 +4 to ext", "Pc8 at 13 +3 to ext"}));
    EXPECT_TRUE(messages().empty());
}

// JBRA is folded to BRA under the Gas dialect: *+6 is a displacement of 4, which fits the byte.
// Under Vasm the same line must be left unhandled.
TEST_F(M68000EncoderTest, GasFoldsSuffixedBranches) {
    configure(CpuKind::M68000, Dialect::Gas, opt_bit(2));
    EXPECT_EQ(encode("jbra *+6"), (M68kWords{0x6004}));
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    EXPECT_TRUE(encode("jbra *+6").empty());
    EXPECT_FALSE(handled);
}

// In the first pass an instruction whose length may still change offers a slot with its possible
// sizes. In these expectations rung 0 is the short branch and rung 1 the word branch.
TEST_F(M68000EncoderTest, FirstPassOffersTheBranchSlot) {
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    EXPECT_EQ(encode("bra later", false), (M68kWords{0x6000, 0x0000}));
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    // Copied out of the state, because the next configure replaces everything the state holds.
    RelocSlot unknown = state.model.sections.captured_slots[0];
    EXPECT_EQ(unknown.rule->id, SizingRuleId::Branch68000);
    EXPECT_EQ(unknown.initial_rung, 1u);
    // Floor and ceiling are both 1, so the branch to an unknown label is held at the word form:
    // forward shortening is not switched on in this setup.
    EXPECT_EQ(unknown.floor, 1u);
    EXPECT_EQ(unknown.ceiling, 1u);
    EXPECT_EQ(unknown.absolute_target_rung, 1u);
    // A present first part means that the target still depends on a symbol. For the known label
    // further down it is absent and the constant takes its place.
    EXPECT_EQ(unknown.first.present, 1u);
    EXPECT_EQ(unknown.zero_ok, 0);

    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    advance(16);
    text_label("back", 0);
    EXPECT_EQ(encode("bra.s back", false), (M68kWords{0x60EE}));
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    RelocSlot known = state.model.sections.captured_slots[0];
    EXPECT_EQ(known.initial_rung, 0u);
    EXPECT_EQ(known.floor, 0u);
    EXPECT_EQ(known.absolute_target_rung, 0u);
    // The constant is the address of back, which is 0, and not the displacement, which would be
    // -18.
    EXPECT_EQ(known.constant, 0);
    EXPECT_EQ(known.zero_ok, 1);
    EXPECT_EQ(known.first.present, 0u);

    // The final pass offers nothing.
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    // Encoded for its side effect alone; the words are of no interest here, so the result is
    // dropped.
    encode("bra later");
    EXPECT_EQ(state.model.sections.capture_state, 0u);
}

TEST_F(M68000EncoderTest, RelaxedSizeListKeepsTheWordForm) {
    struct RelaxedSizeCase {
        const char* line;
        bool final_pass;
        // The first two values are the key and the text offset, the last two the span of the
        // statement. An entry says that the branch at that place has to keep the word form.
        WordBranchRecord entry;
        M68kWords words;
    };
    // The branch stands at text offset 16; its statement spans the line.
    // Forward branches take the short form where they can.
    const RelaxedSizeCase cases[] = {
        {"bra back", true, {0, 16, 0, 8}, {0x6000, 0xFFEE}},
        {"bra back", true, {0, 18, 0, 8}, {0x60EE}},
        {"bra back", true, {1, 16, 0, 8}, {0x60EE}},
        // An unsized BSR to just past the next word is marked in pass 1 only
        // when the entry's span is its own.
        {"bsr *+4", false, {0, 16, 0, 7}, {0x6100, 0x0002}},
        {"bsr *+4", false, {0, 16, 0, 3}, {0x6102}},
        {"bsr *+4", true, {0, 16, 0, 3}, {0x6100, 0x0002}},
        {"bra.s back", true, {0, 16, 0, 10}, {0x60EE}},
    };
    for (const RelaxedSizeCase& test : cases) {
        SCOPED_TRACE(fmt::format("{} final {} key {} offset {}", test.line, test.final_pass,
                                 test.entry.key, test.entry.offset));
        configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
        // Without this the forward BSR would take the word form anyway, and the rows could not
        // show what the entry does.
        state.settings.options.opt_forward_branches = 1;
        advance(16);
        text_label("back", 0);
        // The tested entry stands between two others, so the lookup has to find it and not just
        // take the first. The list is kept in ascending order of key and then offset, also with
        // the values the rows put in.
        state.layout.relaxed_sizes = {{0, 2, 0, 4}, test.entry, {2, 0, 0, 4}};
        EXPECT_EQ(encode(test.line, test.final_pass), test.words);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(M68000EncoderTest, TrailingNameOfABranchTargetReadsAsAComment) {
    struct TrailingNameCase {
        const char* line;
        M68kWords words;
    };
    // Both rows reach back at 0 from an instruction at 16: -18 is the byte 0xEE in BRA and the
    // word 0xFFEE in DBRA. The name again is not defined anywhere.
    const TrailingNameCase cases[] = {
        {"bra back|again", {0x60EE}},
        {"dbra d0,back|again", {0x51C8, 0xFFEE}},
    };
    for (const TrailingNameCase& test : cases) {
        SCOPED_TRACE(test.line);
        configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
        // The category is raised so that the report reaches the records. This has to follow
        // configure, which sets the levels back to their defaults.
        sink.levels[WarningCategory::ParserHeuristic] = category_warning;
        state.model.symbols.implicit_extern = true;
        advance(16);
        text_label("back", 0);
        EXPECT_EQ(encode(test.line), test.words);
        // Asserted and not merely expected, because the lines below read the first record.
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(messages()[0],
                  "warning parser-heuristic: branch target expression does not evaluate past "
                  "this point — interpreting the trailing expression as a comment");
        // The report covers the trailing part, "|again".
        const std::string lexed = fmt::format(" {}", test.line);
        EXPECT_EQ(sink.records[0].start, lexed.find('|'));
        EXPECT_EQ(sink.records[0].end, lexed.size());
    }
    // Pass 1 leaves the expression whole: still unknown, nothing reported.
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(2));
    state.model.symbols.implicit_extern = true;
    text_label("back", 0);
    // In pass 1 the name could still be defined further down, so the line keeps the word form with
    // an empty displacement.
    EXPECT_EQ(encode("bra back|again", false), (M68kWords{0x6000, 0x0000}));
    EXPECT_TRUE(messages().empty());
}

// ----- DBcc, jumps, GST references -----

TEST_F(M68000EncoderTest, DbccOutOfRangeIsAFinalPassError) {
    // The displacement is 40000, or 0x9C40, which as a signed word would read -25536. Pass 1
    // writes the cut word and stays silent; the final pass writes the same word and adds the
    // error.
    EXPECT_EQ(encode("dbra d0,*+40002", false), (M68kWords{0x51C8, 0x9C40}));
    EXPECT_TRUE(messages().empty());
    configure(CpuKind::M68000, Dialect::Vasm, 0);
    EXPECT_EQ(encode("dbra d0,*+40002"), (M68kWords{0x51C8, 0x9C40}));
    EXPECT_EQ(messages(),
              (M68kMessages{"error branch-range: branch displacement 40000 does not fit the 16-bit "
                            "word form (-32768..=32767) and the 68000 has no long conditional "
                            "branch — this target cannot be encoded (vasm: error 2029)"}));
}

TEST_F(M68000EncoderTest, JumpWithinReachBecomesABranch) {
    // Both bits are set: 13 for turning the jump into a branch and 2 for branch sizes.
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(13) | opt_bit(2));
    text_label("lab", 100);
    // The label lies at 100 and the displacement counts from 2, so 98 or 0x62. The first pass
    // writes the word branch and offers a slot, so the choice can still be revised.
    EXPECT_EQ(encode("jmp lab", false), (M68kWords{0x6000, 0x0062}));
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    EXPECT_EQ(state.model.sections.captured_slots[0].rule->id, SizingRuleId::JmpToBranch);
    EXPECT_EQ(state.model.sections.captured_slots[0].ceiling, 1u);

    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(13) | opt_bit(2));
    define_symbol_str(state.model.symbols, "far", 100, SymSection::data(), 0, 0);
    // The same address in the data section keeps the absolute JMP. The distance between two
    // sections is not fixed at this point, so no slot is offered either.
    EXPECT_EQ(encode("jmp far", false), (M68kWords{0x4EF9, 0x0000, 0x0064}));
    EXPECT_EQ(state.model.sections.capture_state, 0u);
}

TEST_F(M68000EncoderTest, GstReferencesArePcRelative) {
    configure(CpuKind::M68000, Dialect::GstAsm, 0);
    // The link form is an option of its own; choosing the GstAsm dialect in configure does not
    // switch it on here.
    state.settings.options.gst_link_form = 1;
    declare_imported(state.model.symbols, "extfunc");
    define_symbol_str(state.model.symbols, "data", 0, SymSection::data(), 0, 0);
    // 0x4EBA is JSR with a PC-relative operand, and 0x203A below is MOVE.L with the same mode. The
    // displacement word stays 0 and the relocation carries the value.
    EXPECT_EQ(encode("jsr extfunc"), (M68kWords{0x4EBA, 0x0000}));
    EXPECT_EQ(encode("move.l data+8,d0"), (M68kWords{0x203A, 0x0000}));
    // The field is read 2 bytes past its own address: data+8 is 8 - 2 into
    // the section.
    EXPECT_EQ(
        reloc_lines(state.model.sections.text.relocs),
        (std::vector<std::string>{"GstLink at 2 -2 to extfunc", "GstLink at 6 +6 in section 1"}));

    // An imported name is linked by its name: a section alone would leave
    // the object with a reference to no name at all.
    EXPECT_EQ(encode("move.l extfunc,d1"), (M68kWords{0x223A, 0x0000}));
    // The two instructions before take 8 bytes, so this field is at 10. The check looks at the
    // last relocation alone, since the first two were compared above.
    EXPECT_EQ(reloc_lines(state.model.sections.text.relocs).back(), "GstLink at 10 -2 to extfunc");
}

TEST_F(M68000EncoderTest, DbccInLinkerRelaxationModeKeepsARelocation) {
    configure(CpuKind::M68000, Dialect::Vasm, 0);
    // In this mode the distance to a label can still change at link time, so a relocation is
    // written even for a label in the same section.
    state.settings.options.relax = 1;
    state.model.symbols.implicit_extern = true;
    sink.levels[WarningCategory::ImplicitExtern] = category_warning;
    text_label("loop", 0);
    advance(4);
    // DBRA stands at 4 and counts from 6, so loop at 0 gives -6, or 0xFFFA. The word already holds
    // the distance although a relocation goes with it.
    EXPECT_EQ(encode("dbra d0,loop"), (M68kWords{0x51C8, 0xFFFA}));
    EXPECT_EQ(encode("dbra d0,nowhere"), (M68kWords{0x51C8, 0x0000}));
    // The known label is named by its section and the unknown one by its symbol. The field of the
    // second DBRA is at 10, since that instruction starts at 8.
    EXPECT_EQ(reloc_lines(state.model.sections.text.relocs),
              (std::vector<std::string>{"Pc16 at 6 +0 in section 0", "Pc16 at 10 +0 to nowhere"}));
    // One report for two lines: it belongs to nowhere, while the defined label raises none.
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::ImplicitExtern);
}

TEST_F(M68000EncoderTest, StatementSwitchesFollowTheDialectLists) {
    // Turns each index into a dialect, which relies on the enumerators running from 0 to
    // dialect_count - 1 without a gap.
    for (std::size_t i = 0; i < dialect_count; ++i) {
        const auto dialect = static_cast<Dialect>(i);
        SCOPED_TRACE(std::string(dialect_name(dialect)));
        const DialectStatementProfile profile = dialect_statement_profile(dialect);
        // The comparison works in both directions, so a dialect that gains the switch by accident
        // fails as well as Gas losing it. The effect shows in the table: add.w #300,d1 is 0x0641
        // under Gas and 0xD27C under Vasm.
        EXPECT_EQ(profile.immediate_i_form, dialect == Dialect::Gas);
        EXPECT_EQ(profile.quiet_clr_an, dialect == Dialect::Madmac || dialect == Dialect::Rmac);
        EXPECT_EQ(profile.movem_single_move, dialect != Dialect::Gas);
        // A newly added dialect is expected not to treat FAIL as an error until it is listed here.
        const bool fail_errors = dialect == Dialect::Vasm || dialect == Dialect::Devpac1 ||
                                 dialect == Dialect::Devpac2 || dialect == Dialect::Devpac3 ||
                                 dialect == Dialect::Genpc;
        EXPECT_EQ(profile.fail_is_error, fail_errors);
    }
}

// ----- Sizing slots of values not known yet -----

TEST_F(M68000EncoderTest, ImmediatesNotKnownYetOfferSlots) {
    struct ImmediateSlotCase {
        std::string line;
        SizeOptFlags opts;
        // Empty means that the line must offer no slot, because its length cannot change under the
        // given option.
        std::optional<SizingRuleId> rule;
        std::size_t bytes;
    };
    // The names are undefined, so the longest form is written and the rule for shrinking it is
    // recorded: two bytes of opcode and four of immediate for the long rows, two for ADD.W. ADD.L
    // to memory offers nothing with bit 12. In the MOVEM row later stands for a register list,
    // whose mask word is always there, hence 4 bytes.
    const std::vector<ImmediateSlotCase> cases = {
        {"move.l #later,d0", opt_bit(1), SizingRuleId::MovelImmToMoveq, 6},
        {"add.l #later,d2", opt_bit(12), SizingRuleId::AddsubImmQuickL, 6},
        {"add.w #later,d2", opt_bit(12), SizingRuleId::AddsubImmQuickW, 4},
        {"adda.l #later,a0", opt_bit(9), SizingRuleId::AddaImmLea, 6},
        {"add.l #later,(a0)", opt_bit(12), std::nullopt, 6},
        {"movem.l (a0)+,later", opt_bit(13), SizingRuleId::MovemPostincSplit, 4},
        {"movea.l #later,a1", opt_bit(16), SizingRuleId::AbsToPcrel, 6},
    };
    for (const ImmediateSlotCase& c : cases) {
        SCOPED_TRACE(c.line);
        configure(CpuKind::M68000, Dialect::Vasm, c.opts);
        EXPECT_EQ(encode(c.line, false).size() * 2, c.bytes);
        if (!c.rule) {
            // No captured slot at all is required, so reading captured_slots for this row would be
            // meaningless and the loop moves on.
            EXPECT_EQ(state.model.sections.capture_state, 0u);
            continue;
        }
        ASSERT_EQ(state.model.sections.capture_state, 1u);
        const RelocSlot& slot = state.model.sections.captured_slots[0];
        EXPECT_EQ(slot.rule->id, *c.rule);
        // The slot must remember the unknown name, since its value decides the final size.
        EXPECT_EQ(slot.first.present, 1u);
    }
}

TEST_F(M68000EncoderTest, MoveaOfANearAddressBecomesPcRelativeLea) {
    configure(CpuKind::M68000, Dialect::Vasm, opt_bit(16));
    advance(4);
    text_label("near", 0x40);
    // LEA stands at 4 and counts from its extension word at 6, so 0x40 less 6 is 0x3A. The second
    // line starts at 8 and counts from 10, which gives 0x36 for the same label.
    EXPECT_EQ(encode("movea.l #near,a1"), (M68kWords{0x43FA, 0x003A}));
    EXPECT_EQ(encode("move.l #near,a1"), (M68kWords{0x43FA, 0x0036}));
}

} // namespace

// Defined outside the unnamed namespace, so that other test sources can link to it while the table
// itself stays private to this one. The vectors carry inputs alone, without the expected words or
// messages, and rows that end in an error are handed out like the others.
std::vector<testing_support::EncoderVector> testing_support::m68000_encoder_vectors() {
    std::vector<EncoderVector> vectors;
    for (const M68kLineCase& c : m68k_line_cases()) {
        // The values are matched to the members of EncoderVector by position, so the order here
        // must follow the order of that type's fields.
        vectors.push_back({c.line, c.cpu, c.dialect, c.opts});
    }
    return vectors;
}

} // namespace asm_core
