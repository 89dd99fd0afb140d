/*
 * Checks the words, diagnostics, relocations and sizing slots that come out when 68k operands are
 * encoded into the text section. Small builders make operands by hand, and the fixture encodes
 * each one behind a MOVE.L to D1 opcode, or as a bare immediate, then reads back the words added
 * since that call began. One table of cases drives three tests: hand-built operands, operands
 * parsed from text, and a peer assembler run on the same text. Section bytes, relocations and the
 * sink live for a whole test, so offsets grow from call to call and the table loops replace the
 * sink before each row. CPU, options, dialect and symbols have to be set before the encoding call
 * that depends on them.
 */
#include "asm-core/src/isa/ea_encoding.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/src/util/diagnostics.hpp"
#include "asm-core/src/passes/encode_context.hpp"
#include "asm-core/src/isa/reloc_symbols.hpp"
#include "asm-core/src/model/sizing_rules.hpp"
#include "asm-core/src/model/ir_instruction.hpp"
#include "asm-core/src/passes/pass_state.hpp"
#include "asm-core/src/model/size_opt.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/model/symbol_table.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"
#include "asm-core/tests/support/peer_words.hpp"
#include "fs/tests/scratch_dir.hpp"

namespace asm_core {
namespace {

using m68k::CpuKind;
using m68k::OpSize;

// Operand spans: every operand of one statement starts at its own offset.
constexpr ExprSpan ea_test_span{10, 30};

// The span 12..20 lies inside the operand span 10..30 and ends before the index register span
// 22..28, so the parts of one operand never overlap or share a start.
Expr ea_num(std::int64_t value) {
    return Expr::integer(value, {12, 20});
}
Expr ea_sym(std::string_view name) {
    return Expr::symbol(name, {12, 20});
}

// An index of kind Unresolved carries a name whose symbol value picks the register at encoding
// time; reg then stays 0. For a brief extension word, D0.L*4 with displacement 4 gives $0800 for
// the long index, $0400 for scale 4 and $04 for the displacement, so $0C04.
IndexRegister ea_index(IndexKind kind, std::uint8_t reg, OpSize size, std::uint8_t scale,
                       std::string_view name = {}) {
    IndexRegister index;
    index.kind = kind;
    index.reg = reg;
    index.size = size;
    index.scale = scale;
    index.name = name;
    index.span = {22, 28};
    return index;
}

// Without a hint the encoder picks the displacement size, and a zero may vanish altogether. A Long
// hint pins it: zero on the 68020 then takes the full format word $0170 and two zero words instead
// of becoming (An).
Operand ea_d16(std::uint8_t reg, Expr disp, std::optional<OpSize> hint = std::nullopt) {
    return Operand::displacement(reg, hint, std::move(disp), ea_test_span);
}

// The displacement and index are moved in, so callers have to pass values they no longer need. The
// hint plays the same part as in ea_d16.
Operand ea_indexed(std::uint8_t reg, Expr disp, IndexRegister index,
                   std::optional<OpSize> hint = std::nullopt) {
    IndexedOperand payload;
    payload.reg = reg;
    payload.disp_size = hint;
    payload.disp = std::move(disp);
    payload.index = std::move(index);
    return Operand::make(std::move(payload), ea_test_span);
}

// Both displacements are present here. For ([8,A0],D1.L*4,6) the full extension word is $1D26:
// $1000 for D1, $0800 for long, $0400 for scale 4, $0100 for the full format, $20 for a word base
// displacement and 6 for post-indexing with a word outer displacement.
Operand ea_post_indexed(std::uint8_t base, Expr bd, IndexRegister index, Expr od) {
    MemoryIndirectOperand payload;
    payload.base = base;
    payload.bd = std::move(bd);
    payload.od = std::move(od);
    payload.index = std::move(index);
    return Operand::make(std::move(payload), ea_test_span);
}

// No base register takes part, which sets bit $80 of the full extension word. With D0.W and base
// displacement 100 that gives $0100 + $80 + $20 = $01A0, followed by $0064.
Operand ea_suppressed_base(Expr bd, IndexRegister index) {
    BaseSuppressedIndexedOperand payload;
    payload.disp = std::move(bd);
    payload.index = std::move(index);
    return Operand::make(std::move(payload), ea_test_span);
}

// The base displacement is an empty expression rather than a zero, and no words are emitted for
// it. ([A0,D2.W],4) gives $2112: $2000 for D2, $0100 for the full format, $10 for a null base
// displacement and 2 for pre-indexing with a word outer displacement.
Operand ea_pre_indexed(std::uint8_t base, IndexRegister index, Expr od) {
    MemoryIndirectPreIndexedOperand payload;
    payload.base = base;
    payload.bd = Expr::empty();
    payload.od = std::move(od);
    payload.index = std::move(index);
    return Operand::make(std::move(payload), ea_test_span);
}

// With force_long false the encoder is free to choose absolute word, absolute long or a
// PC-relative form, depending on the value, the symbol's section and the allowed modes.
Operand ea_absolute(Expr address, bool force_long = false) {
    return Operand::absolute(force_long, std::move(address), ea_test_span);
}

Operand ea_immediate(Expr value) {
    return Operand::make(ImmediateOperand{std::move(value)}, ea_test_span);
}

// Puts severity, category and message into one string, so that a single comparison in a test
// covers all three. Spans are not part of it.
std::string ea_described_diagnostic(const Diagnostic& record) {
    return fmt::format("{} {}: {}", severity_name(record.severity),
                       warning_category_name(record.category), record.message);
}

// Holds the assembler state and the sink that the encoding calls write to. Both are made anew for
// each test but not for each call, so a test that compares messages or relocations after several
// calls sees them all, in order.
class EaEncodingTest : public ::testing::Test {
protected:
    PassState state;
    Diagnostics sink = default_diagnostics();

    // The tests expect the shortened forms, such as (An) for a zero displacement, so the standard
    // options have to be on before anything is encoded. Table tests overwrite them row by row.
    void SetUp() override { state.settings.options.size_opt_flags = standard_size_opts; }

    // Built from the current state at each call instead of being kept in the fixture, so options
    // and symbols changed between two calls take effect. final_pass false stands for an earlier
    // pass, in which an unknown name is no error yet.
    EvalContext context(bool final_pass = true) {
        EvalContext base = make_instruction_context(state, final_pass);
        return refresh_encode_context(state, base);
    }

    // MOVE.L <operand>,D1: the opcode word from the operand's EA field,
    // then its extension words.
    std::vector<std::uint16_t> move_to_d1(const Operand& operand, bool final_pass = true,
                                          EaModeMask mask = ea_mode::all) {
        // The section is never cleared, so the old size marks where this call's words begin.
        std::size_t start = state.model.sections.text.bytes.size();
        EvalContext c = context(final_pass);
        // The field is used even if the mode is refused: a diagnostic goes to the sink and
        // encoding goes on. bits() yields mode and register, so (d16,A3) is 5 * 8 + 3 = $2B and
        // the opcode becomes $222B.
        EaField field = require_ea_mode(operand, mask, c, sink, "t.s");
        emit_word(state.model.sections, static_cast<std::uint16_t>(0x2200 | field.bits()));
        // The opcode word has to be in the section first, because PC-relative displacements and
        // relocation offsets count from the extension word, two bytes further on.
        emit_ea_extension(operand, encode_target_of(state), c, sink, "t.s");
        return words_from(start);
    }

    // Emits no opcode word, so the result holds the immediate alone: one word for byte and word
    // sizes, two for long and single, four for double, and none when the size is refused.
    std::vector<std::uint16_t> immediate_words(const Operand& operand, OpSize size) {
        std::size_t start = state.model.sections.text.bytes.size();
        EvalContext c = context();
        emit_immediate(operand, size, encode_target_of(state), c, sink, "t.s");
        return words_from(start);
    }

    std::vector<std::uint16_t> words_from(std::size_t start) const {
        const std::vector<std::uint8_t>& bytes = state.model.sections.text.bytes;
        std::vector<std::uint16_t> words;
        // Words are stored high byte first. The bound i + 1 keeps the second read inside the
        // vector, so a lone last byte would be left out.
        for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
            words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        }
        return words;
    }

    // Returns everything since the sink was last replaced, not just the diagnostics of the latest
    // call.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Diagnostic& record : sink.records) {
            texts.push_back(ea_described_diagnostic(record));
        }
        return texts;
    }
};

using EaWords = std::vector<std::uint16_t>;
using EaMessages = std::vector<std::string>;

// A brief extension word has a signed 8-bit displacement, so 127 fits and 128 does not. The 68000
// row for 128 expects this error together with the low byte $80 in the word.
constexpr std::string_view ea_index_range_error =
    "error immediate-range: displacement out of range for (d8,An,Xn) \u2014 too far for 8-bit "
    "(needs a 68020+ target for the full extension format)";

// One row of the shared table. A row with text in gas runs in three tests, so its words have to
// match the hand-built operand, the parsed operand and the peer's output; a row without it runs
// only from the hand-built operand.
struct EaWordsCase {
    std::string_view label;
    std::string_view gas;  // the same instruction for the peer, or empty
    CpuKind cpu;
    SizeOptFlags size_opts;
    // A factory rather than a stored operand, so each use encodes a freshly built one.
    std::function<Operand()> operand;
    // Starts with the opcode word, followed by the extension words in the order they are emitted.
    EaWords words;
    EaMessages messages;
    // The operand as this assembler's parser reads it, where the peer's
    // spelling means another form here.
    std::string_view parsed_operand = {};
};

constexpr SizeOptFlags ea_opts_all = standard_size_opts;
// With bit 3 cleared, a zero displacement keeps its word: (0,A0) stays $2228 $0000 instead of
// shrinking to $2210.
constexpr SizeOptFlags ea_opts_no_zero_d16 = standard_size_opts & ~SizeOptFlags{1u << 3};
// With bit 5 cleared, base and outer displacements are written long even if they fit a word:
// displacement 128 turns from $0120 $0080 into $0130 $0000 $0080.
constexpr SizeOptFlags ea_opts_no_word_bd = standard_size_opts & ~SizeOptFlags{1u << 5};

// Rows that are refused still list words, since encoding goes on after the error: displacement
// 65536 leaves 0 in its field, scale 3 is written as scale 1, and absolute word $12345 keeps its
// low half $2345. An index symbol of value 9 selects A1, because 0 to 7 are D0 to D7 and 8 to 15
// are A0 to A7; that gives $8000 + $1000 plus displacement 2, so $9002. Value 16 names no register
// and falls back to D0.
std::vector<EaWordsCase> ea_words_cases() {
    // The rows capture this helper by value. Their functions run after this one has returned, so a
    // capture by reference would dangle.
    const auto d0w = [] { return ea_index(IndexKind::Data, 0, OpSize::Word, 1); };
    // An absolute word address is sign-extended by the CPU, which decides the unsized rows:
    // $FFFF8000 can be written as $8000, while $8000 itself would turn into $FFFF8000 and so needs
    // the long form. The long displacement 100000 is $186A0, split into $0001 $86A0 behind $0170,
    // which is $0100 for the full format, $40 for no index and $30 for a long base displacement.
    return {
        {"zero displacement becomes (An)", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_d16(0, ea_num(0)); }, {0x2210}, {}},
        {"zero displacement kept without the option", "", CpuKind::M68000, ea_opts_no_zero_d16,
         [] { return ea_d16(0, ea_num(0)); }, {0x2228, 0x0000}, {}},
        {"long displacement on the 68020", "move.l (100000,a0),d1", CpuKind::M68020, ea_opts_all,
         [] { return ea_d16(0, ea_num(100000)); }, {0x2230, 0x0170, 0x0001, 0x86A0}, {}},
        {"negative word displacement on the 68020", "move.l -2(a0),d1", CpuKind::M68020,
         ea_opts_all, [] { return ea_d16(0, ea_num(-2)); }, {0x2228, 0xFFFE}, {}},
        {"zero displacement with a long hint", "", CpuKind::M68020, ea_opts_all,
         [] { return ea_d16(0, ea_num(0), OpSize::Long); },
         {0x2230, 0x0170, 0x0000, 0x0000}, {}},
        {"scaled index on the 68020", "move.l (4,a0,d0.l*4),d1", CpuKind::M68020, ea_opts_all,
         [] { return ea_indexed(0, ea_num(4), ea_index(IndexKind::Data, 0, OpSize::Long, 4)); },
         {0x2230, 0x0C04}, {}},
        {"index displacement 128, word base", "move.l (128,a0,d0.w),d1", CpuKind::M68020,
         ea_opts_all, [=] { return ea_indexed(0, ea_num(128), d0w()); },
         {0x2230, 0x0120, 0x0080}, {}},
        {"index displacement 128, long base", "", CpuKind::M68020, ea_opts_no_word_bd,
         [=] { return ea_indexed(0, ea_num(128), d0w()); },
         {0x2230, 0x0130, 0x0000, 0x0080}, {}},
        {"index displacement 128 on the 68000", "", CpuKind::M68000, ea_opts_all,
         [=] { return ea_indexed(0, ea_num(128), d0w()); }, {0x2230, 0x0080},
         {std::string(ea_index_range_error)}},
        {"index displacement 127 on the 68000", "move.l (127,a0,d0.w),d1", CpuKind::M68000,
         ea_opts_all, [=] { return ea_indexed(0, ea_num(127), d0w()); }, {0x2230, 0x007F}, {}},
        {"displacement 65535", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_d16(0, ea_num(65535)); }, {0x2228, 0xFFFF}, {}},
        {"displacement 65536 on the 68000", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_d16(0, ea_num(65536)); }, {0x2228, 0x0000},
         {"error immediate-range: displacement 65536 out of range for (d16,An) \u2014 must fit a "
          "16-bit displacement (this target has no full extension format; load the "
          "displacement into a register, or build for 68020+)"}},
        {"index register named by a symbol of value 9", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_indexed(0, ea_num(2), ea_index(IndexKind::Unresolved, 0, OpSize::Word, 1, "nine")); },
         {0x2230, 0x9002}, {}},
        {"index symbol of value 16", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_indexed(0, ea_num(2), ea_index(IndexKind::Unresolved, 0, OpSize::Word, 1, "sixteen")); },
         {0x2230, 0x0002},
         {"warning expr-fallback: index register 'sixteen' does not resolve to D0-A7; using D0"}},
        {"post-indexed memory indirect, word displacements", "move.l ([8,a0],d1.l*4,6),d1",
         CpuKind::M68020, ea_opts_all,
         [] { return ea_post_indexed(0, ea_num(8), ea_index(IndexKind::Data, 1, OpSize::Long, 4), ea_num(6)); },
         {0x2230, 0x1D26, 0x0008, 0x0006}, {}},
        {"post-indexed memory indirect, long displacements", "", CpuKind::M68020, ea_opts_no_word_bd,
         [] { return ea_post_indexed(0, ea_num(8), ea_index(IndexKind::Data, 1, OpSize::Long, 4), ea_num(6)); },
         {0x2230, 0x1D37, 0x0000, 0x0008, 0x0000, 0x0006}, {}},
        {"index with a word base displacement", "move.l (100,d0.w),d1", CpuKind::M68020,
         ea_opts_all, [=] { return ea_suppressed_base(ea_num(100), d0w()); },
         {0x2230, 0x01A0, 0x0064}, {}, "(d0.w,100)"},
        {"index with a long base displacement", "move.l (100000,d0.w),d1", CpuKind::M68020,
         ea_opts_all, [=] { return ea_suppressed_base(ea_num(100000), d0w()); },
         {0x2230, 0x01B0, 0x0001, 0x86A0}, {}, "(d0.w,100000)"},
        {"pre-indexed memory indirect", "move.l ([a0,d2.w],4),d1", CpuKind::M68020, ea_opts_all,
         [] { return ea_pre_indexed(0, ea_index(IndexKind::Data, 2, OpSize::Word, 1), ea_num(4)); },
         {0x2230, 0x2112, 0x0004}, {}},
        {"scale 3 is refused", "", CpuKind::M68020, ea_opts_all,
         [] { return ea_indexed(0, ea_num(4), ea_index(IndexKind::Data, 0, OpSize::Long, 3)); },
         {0x2230, 0x0804}, {"error operand-error: index scale 3 is not 1, 2, 4 or 8"}},
        {"unsized $FFFF8000 is an absolute word", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_absolute(ea_num(0xFFFF8000LL)); }, {0x2238, 0x8000}, {}},
        {"unsized $8000 stays long", "", CpuKind::M68000, ea_opts_all,
         [] { return ea_absolute(ea_num(0x8000)); }, {0x2239, 0x0000, 0x8000}, {}},
        {"absolute word out of range", "", CpuKind::M68000, ea_opts_all,
         [] { return Operand::make(AbsoluteShortOperand{ea_num(0x12345)}, ea_test_span); },
         {0x2238, 0x2345},
         {"error immediate-range: absolute address 74565 out of range for (xxx).W "
          "(-32768..=65535)"}},
    };
}

TEST_F(EaEncodingTest, ExtensionWords) {
    // The rows that name an index register by symbol need these two values. They carry no peer
    // text, so the other table tests can do without the symbols.
    define_absolute_symbol_str(state.model.symbols, "nine", 9, 0, 0);
    define_absolute_symbol_str(state.model.symbols, "sixteen", 16, 0, 0);
    for (const EaWordsCase& c : ea_words_cases()) {
        SCOPED_TRACE(c.label);
        // Without a new sink, the messages of earlier rows would show up in this row's comparison.
        sink = default_diagnostics();
        state.settings.options.cpu = c.cpu;
        state.settings.options.size_opt_flags = c.size_opts;
        EXPECT_EQ(move_to_d1(c.operand()), c.words);
        EXPECT_EQ(messages(), c.messages);
    }
}

// The same rows read by the operand parser from the peer's text.
TEST_F(EaEncodingTest, ParsedOperandsGiveTheSameWords) {
    for (const EaWordsCase& c : ea_words_cases()) {
        if (c.gas.empty()) {
            continue;
        }
        SCOPED_TRACE(c.gas);
        std::string_view text = c.gas;
        // Guards the fixed offsets below, which rely on this exact prefix and suffix.
        ASSERT_TRUE(text.starts_with("move.l ") && text.ends_with(",d1"));
        // Cuts 7 characters of "move.l " and 3 of ",d1". For "move.l (128,a0,d0.w),d1", 23
        // characters long, this takes 13 from position 7, which is "(128,a0,d0.w)". A row with its
        // own parsed_operand skips the cut, as the peer's spelling means another form here.
        text = c.parsed_operand.empty() ? text.substr(7, text.size() - 10) : c.parsed_operand;
        auto lexed = testing_support::lex_text(" " + std::string(text));
        Operand operand = parse_operand(lexed->parser, lexed->sink);
        // Parsing has its own sink, so a parse diagnostic stops the test here rather than being
        // mixed up with the encoder's messages.
        ASSERT_TRUE(lexed->sink.records.empty());
        sink = default_diagnostics();
        state.settings.options.cpu = c.cpu;
        state.settings.options.size_opt_flags = c.size_opts;
        EXPECT_EQ(move_to_d1(operand), c.words);
        EXPECT_EQ(messages(), c.messages);
    }
}

// The rows the peer assembles the same way, checked against it when it is
// installed.
TEST_F(EaEncodingTest, PeerAssemblesTheSameWords) {
    if (!testing_support::m68k_peer_installed()) {
        GTEST_SKIP() << "m68k-linux-gnu-as or m68k-linux-gnu-objcopy is not installed";
    }
    fs::testing::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Rows are gathered per CPU so the peer runs once for each, with source lines and expected
    // words appended in the same order. A wrong length in one row therefore shifts every later
    // word of that CPU in the comparison.
    std::map<CpuKind, std::pair<std::string, EaWords>> per_cpu;
    for (const EaWordsCase& c : ea_words_cases()) {
        if (c.gas.empty()) {
            continue;
        }
        auto& [source, words] = per_cpu[c.cpu];
        source += fmt::format(" {}\n", c.gas);
        words.insert(words.end(), c.words.begin(), c.words.end());
    }
    for (const auto& [cpu, expected] : per_cpu) {
        SCOPED_TRACE(std::string(m68k::cpu_kind_name(cpu)));
        const auto words = testing_support::peer_text_words(
            dir, {fmt::format("-m{}", m68k::cpu_kind_name(cpu))}, expected.first);
        // Returns from the test if the peer failed, so the dereference below is only reached with
        // a value.
        ASSERT_TRUE(words.has_value()) << words.error();
        EXPECT_EQ(*words, expected.second);
    }
}

TEST_F(EaEncodingTest, AbsoluteLongOnlyPositionKeepsTheLongForm) {
    // The absolute form of MOVE16 takes (xxx).L only.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_num(0x1000)), true, ea_mode::absolute_long),
              (EaWords{0x2239, 0x0000, 0x1000}));
    // In the table the same address shrinks to the word form $2238 $8000. The mask allows only the
    // absolute long mode, so here it has to keep both words.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_num(0xFFFF8000LL)), true, ea_mode::absolute_long),
              (EaWords{0x2239, 0xFFFF, 0x8000}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(EaEncodingTest, RefusedModeIsReportedAndStillEncoded) {
    Operand operand = ea_d16(3, ea_num(8));
    // The mask allows data registers only, yet the words are those of a normal (d16,A3). The
    // refusal is a warning and leaves the encoding alone.
    EXPECT_EQ(move_to_d1(operand, true, ea_mode::data_register), (EaWords{0x222B, 0x0008}));
    EXPECT_EQ(messages(), (EaMessages{"warning ea-mode: EA mode '(d16,An)' not allowed here"}));
}

struct EaImmediateCase {
    std::string_view label;
    Dialect dialect;
    OpSize size;
    std::int64_t value;
    EaWords words;
    EaMessages messages;
};

// The limits accept both signed and unsigned readings, so a byte runs from -128 to 255. A byte
// immediate still takes a whole word: -128 becomes $0080, while the refused 300 leaves $012C and
// 70000 ($11170) leaves its low 16 bits, $1170. The two Devpac dialects lower the range error to a
// warning but emit the same words.
TEST_F(EaEncodingTest, Immediates) {
    const EaImmediateCase cases[] = {
        {"negative word written as 32 bits", Dialect::Vasm, OpSize::Word, 0xFFFF8000LL, {0x8000}, {}},
        {"word 65536", Dialect::Vasm, OpSize::Word, 65536, {0x0000},
         {"error immediate-range: word immediate 65536 out of range (-32768..=65535)"}},
        {"word 65536 in Devpac 1", Dialect::Devpac1, OpSize::Word, 65536, {0x0000},
         {"warning immediate-range: word immediate 65536 truncated to 16 bits (-32768..=65535)"}},
        {"word 65536 in Devpac 2", Dialect::Devpac2, OpSize::Word, 65536, {0x0000},
         {"warning immediate-range: word immediate 65536 truncated to 16 bits (-32768..=65535)"}},
        {"byte 255", Dialect::Vasm, OpSize::Byte, 255, {0x00FF}, {}},
        {"byte -128", Dialect::Vasm, OpSize::Byte, -128, {0x0080}, {}},
        {"byte 300", Dialect::Vasm, OpSize::Byte, 300, {0x012C},
         {"error immediate-range: byte immediate 300 out of range (-128..=255)"}},
        {"byte 300 in Devpac 2", Dialect::Devpac2, OpSize::Byte, 300, {0x012C},
         {"warning immediate-range: byte immediate 300 truncated to 8 bits (-128..=255)"}},
        {"byte 70000", Dialect::Vasm, OpSize::Byte, 70000, {0x1170},
         {"error immediate-range: byte immediate 70000 out of range (16-bit extension word)"}},
        {"long -1", Dialect::Vasm, OpSize::Long, -1, {0xFFFF, 0xFFFF}, {}},
        {"long 2^32", Dialect::Vasm, OpSize::Long, 0x100000000LL, {0x0000, 0x0000},
         {"error immediate-range: long immediate 4294967296 out of range (32-bit)"}},
        {"extended size", Dialect::Vasm, OpSize::Ext, 1, {},
         {"warning nonstandard-size: unsupported immediate size"}},
    };
    for (const EaImmediateCase& c : cases) {
        SCOPED_TRACE(c.label);
        sink = default_diagnostics();
        // Has to follow the sink's replacement, which would undo it. Setting the level here makes
        // the extended size row independent of the default for this category.
        sink.levels[WarningCategory::NonstandardSize] = category_warning;
        state.settings.options.dialect = c.dialect;
        EXPECT_EQ(immediate_words(ea_immediate(ea_num(c.value)), c.size), c.words);
        EXPECT_EQ(messages(), c.messages);
    }
}

TEST_F(EaEncodingTest, FloatingImmediatesAndAddresses) {
    // 1.5 is exact in both formats: $3FC00000 as single and $3FF8000000000000 as double.
    Operand one_and_a_half = ea_immediate(Expr::floating(1.5, {12, 20}));
    EXPECT_EQ(immediate_words(one_and_a_half, OpSize::Single), (EaWords{0x3FC0, 0x0000}));
    EXPECT_EQ(immediate_words(one_and_a_half, OpSize::Double),
              (EaWords{0x3FF8, 0x0000, 0x0000, 0x0000}));
    EXPECT_TRUE(messages().empty());
    // A float in an integer size emits nothing at all, unlike an integer out of range, which still
    // fills its words.
    EXPECT_EQ(immediate_words(one_and_a_half, OpSize::Word), EaWords{});
    // The opcode word is already out when the address is found to be a float, so it stands alone
    // without extension words. The sink is not replaced in between, and both errors appear below
    // in call order.
    EXPECT_EQ(move_to_d1(ea_absolute(Expr::floating(2.0, {12, 20}), true)), (EaWords{0x2239}));
    EXPECT_EQ(messages(), (EaMessages{"error operand-error: float immediate with non-FP size",
                                      "error operand-error: float in address expression"}));
}

TEST_F(EaEncodingTest, UndeclaredNameWithImplicitExternals) {
    state.model.symbols.implicit_extern = true;
    sink.levels[WarningCategory::ImplicitExtern] = category_warning;
    // A name declared nowhere counts as an external: the long field holds zero and a relocation is
    // to fill it in. The relocation sits at offset 2, right behind the opcode word.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_sym("x"))), (EaWords{0x2239, 0x0000, 0x0000}));
    ASSERT_EQ(state.model.sections.text.relocs.size(), 1u);
    const SectionReloc& reloc = state.model.sections.text.relocs[0];
    EXPECT_EQ(reloc.symbol, "x");
    EXPECT_EQ(reloc.kind, RelocKind::Abs32);
    EXPECT_EQ(reloc.offset, 2u);
    EXPECT_EQ(reloc.addend, 0);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::ImplicitExtern);
    EXPECT_EQ(sink.records[0].message, implicit_extern_message("x"));
}

// Pass 1 only counts the relocations that the final pass records.
TEST_F(EaEncodingTest, CountingPassMakesNoRelocationRecords) {
    state.model.sections.count_relocations_only = true;
    // The checks below show which argument lands where: 4 and 9 are the span, 2 is the offset in
    // the section and -2 the addend.
    push_pc_reloc(encode_target_of(state), "x", std::nullopt, 4, 9, 2, -2, RelocKind::Pc16);
    EXPECT_TRUE(state.model.sections.text.relocs.empty());
    EXPECT_EQ(state.model.sections.text.counted_relocs, 1u);
    state.model.sections.count_relocations_only = false;
    push_pc_reloc(encode_target_of(state), "x", std::nullopt, 4, 9, 2, -2, RelocKind::Pc16);
    // Still 1 from the first call: with the flag off, a record is made and the counter is left
    // alone.
    EXPECT_EQ(state.model.sections.text.counted_relocs, 1u);
    ASSERT_EQ(state.model.sections.text.relocs.size(), 1u);
    const SectionReloc& reloc = state.model.sections.text.relocs[0];
    EXPECT_EQ(reloc.symbol, "x");
    EXPECT_EQ(reloc.span_start, 4u);
    EXPECT_EQ(reloc.span_end, 9u);
    EXPECT_EQ(reloc.offset, 2u);
    EXPECT_EQ(reloc.addend, -2);
    EXPECT_EQ(reloc.kind, RelocKind::Pc16);
}

TEST_F(EaEncodingTest, PositionIndependentCodeRefusesOnlyAbsoluteLongs) {
    state.settings.options.pic = 1;
    define_symbol_str(state.model.symbols, "far", 0x40000, SymSection::data(), 0, 0);
    // The long address is reported but still written, with its relocation: $40000 gives $0004
    // $0000.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_sym("far"))), (EaWords{0x2239, 0x0004, 0x0000}));
    ASSERT_EQ(state.model.sections.text.relocs.size(), 1u);
    EXPECT_EQ(state.model.sections.text.relocs[0].kind, RelocKind::Abs32);
    EXPECT_EQ(state.model.sections.text.relocs[0].target_section, SymSection::data());
    EXPECT_EQ(messages(), (EaMessages{fmt::format("error pic-reloc: {}", pic_absolute_message)}));

    sink = default_diagnostics();
    Operand word = Operand::make(AbsoluteShortOperand{ea_sym("far")}, ea_test_span);
    // The same symbol in an absolute word operand draws no message under this option, and its
    // field stays zero next to an Abs16 relocation.
    EXPECT_EQ(move_to_d1(word), (EaWords{0x2238, 0x0000}));
    EXPECT_TRUE(messages().empty());
    // The record from the long form is still at the front of the list, so the newest one is read
    // from the back.
    EXPECT_EQ(state.model.sections.text.relocs.back().kind, RelocKind::Abs16);
}

// Adds a defined text label and an imported name, whose difference cannot be worked out here
// because the place of B is unknown.
class EaSymbolDifferenceTest : public EaEncodingTest {
protected:
    void SetUp() override {
        // Keeps the size options of the base fixture, which overriding SetUp would otherwise skip.
        EaEncodingTest::SetUp();
        define_symbol_str(state.model.symbols, "A", 0x40, SymSection::text(), 0, 0);
        declare_imported(state.model.symbols, "B");
    }
    // Builds (A + 6) - B as the displacement of A0. With A at $40, the known part is $46.
    Operand difference() {
        return ea_d16(0, Expr::binary(BinaryOp::Sub, Expr::binary(BinaryOp::Add, ea_sym("A"), ea_num(6)),
                                      ea_sym("B"), {12, 20}));
    }
};

TEST_F(EaSymbolDifferenceTest, RelocationPairUnderElf) {
    state.settings.options.elf_container = 1;
    EXPECT_EQ(move_to_d1(difference()), (EaWords{0x2228, 0x0000}));
    const auto& relocs = state.model.sections.text.relocs;
    // The difference takes two relocations on the same field: one adds the section of A with
    // addend $46, the other subtracts B. Both sit at offset 2, and the field itself stays zero.
    ASSERT_EQ(relocs.size(), 2u);
    EXPECT_FALSE(relocs[0].symbol);
    EXPECT_EQ(relocs[0].target_section, SymSection::text());
    EXPECT_EQ(relocs[0].kind, RelocKind::Abs16);
    EXPECT_EQ(relocs[0].addend, 0x46);
    EXPECT_EQ(relocs[1].symbol, "B");
    EXPECT_EQ(relocs[1].kind, RelocKind::Sub16);
    EXPECT_EQ(relocs[1].addend, 0);
    EXPECT_EQ(relocs[0].offset, 2u);
    EXPECT_EQ(relocs[1].offset, 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(EaSymbolDifferenceTest, OtherContainersCannotHoldThePair) {
    // elf_container is left unset here, so the same operand ends in a single error and no
    // relocation, with a zero word keeping the instruction at its full length.
    EXPECT_EQ(move_to_d1(difference()), (EaWords{0x2228, 0x0000}));
    EXPECT_TRUE(state.model.sections.text.relocs.empty());
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::ExprError);
    EXPECT_EQ(sink.records[0].severity, Severity::Error);
    EXPECT_EQ(sink.records[0].message,
              "cannot encode 'A - B': the labels lie in different sections (text, external), "
              "and this container cannot relocate a difference");
}

TEST_F(EaEncodingTest, PcRelativeDisplacementOutOfRange) {
    // lea far(pc),a0 with far 40000 bytes beyond the extension word.
    define_symbol_str(state.model.symbols, "far", 40002, SymSection::text(), 0, 0);
    Operand operand = Operand::make(PcDisplacementOperand{ea_sym("far")}, ea_test_span);
    // The extension word is at 2, so 40002 - 2 = 40000, above the signed limit of 32767. The low
    // 16 bits, $9C40, are written all the same. The (d16,An) form is wider here and takes values
    // up to 65535.
    EXPECT_EQ(move_to_d1(operand), (EaWords{0x223A, 0x9C40}));
    EXPECT_EQ(messages(), (EaMessages{"error immediate-range: displacement 40000 out of range for "
                                    "(d16,PC) \u2014 must fit a signed 16-bit displacement"}));
}

TEST_F(EaEncodingTest, LabelAsAddressRegisterDisplacementIsAnError) {
    // lea table(a0),a1 with table a text label: the field cannot hold it.
    define_symbol_str(state.model.symbols, "table", 0x100, SymSection::text(), 0, 0);
    // The displacement word is written as zero and no relocation is made, so the error is the only
    // trace of the label.
    EXPECT_EQ(move_to_d1(ea_d16(0, ea_sym("table"))), (EaWords{0x2228, 0x0000}));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].category, WarningCategory::ExprError);
    EXPECT_EQ(sink.records[0].severity, Severity::Error);
    EXPECT_TRUE(state.model.sections.text.relocs.empty());
}

TEST_F(EaEncodingTest, UndeterminedDisplacementFallsBackSilentlyBeforeTheFinalPass) {
    // Nothing has defined the name, and this is not the final pass, so zero is used without a word
    // to the user.
    EXPECT_EQ(move_to_d1(ea_d16(0, ea_sym("later")), false), (EaWords{0x2228, 0x0000}));
    EXPECT_TRUE(messages().empty());
    // The zero displacement may drop the extension word once `later` is known.
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    const RelocSlot& slot = state.model.sections.captured_slots[0];
    EXPECT_EQ(slot.rule, &sizing_rule(SizingRuleId::D16anToAn));
    // The operand starts on rung 1, which keeps the displacement word, and may go down to rung 0,
    // which is plain (An). The floor and ceiling hold it to these two forms.
    EXPECT_EQ(slot.initial_rung, 1u);
    EXPECT_EQ(slot.floor, 0u);
    EXPECT_EQ(slot.ceiling, 1u);
    // The slot stores the name as a start and length in the shared arena, so it can be looked up
    // again when the size is settled.
    EXPECT_EQ(state.model.sections.name_arena.substr(slot.first.start, slot.first.length), "later");

    // The same operand in the final pass: the words do not change, but the fallback to zero is now
    // reported.
    EXPECT_EQ(move_to_d1(ea_d16(0, ea_sym("later"))), (EaWords{0x2228, 0x0000}));
    EXPECT_EQ(messages(), (EaMessages{"warning expr-fallback: displacement does not evaluate to a "
                                    "constant; using 0"}));
}

TEST_F(EaEncodingTest, NearLabelBecomesPcRelative) {
    // move.l lab,d1 at 0 with lab at $100 of the same section.
    define_symbol_str(state.model.symbols, "lab", 0x100, SymSection::text(), 0, 0);
    // The distance counts from the extension word at 2: $100 - 2 = $FE. This saves a word against
    // the absolute long form.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_sym("lab")), false), (EaWords{0x223A, 0x00FE}));
    ASSERT_EQ(state.model.sections.capture_state, 1u);
    const RelocSlot& slot = state.model.sections.captured_slots[0];
    EXPECT_EQ(slot.rule, &sizing_rule(SizingRuleId::AbsToPcrel));
    // Rung 0 is the short PC-relative form, so sizing starts from it. The constant holds the
    // label's own value, and no symbol name is kept beside it.
    EXPECT_EQ(slot.initial_rung, 0u);
    EXPECT_EQ(slot.constant, 0x100);
    EXPECT_EQ(slot.first.present, 0u);
    EXPECT_TRUE(state.model.sections.text.relocs.empty());

    // Beyond the reach of 16 bits it stays absolute.
    define_symbol_str(state.model.symbols, "far", 0x20000, SymSection::text(), 0, 0);
    // From the extension word at 6, $20000 is far more than 32767 bytes away. The long form needs
    // a relocation, the only one in this test, since the near label made none.
    EXPECT_EQ(move_to_d1(ea_absolute(ea_sym("far"))), (EaWords{0x2239, 0x0002, 0x0000}));
    EXPECT_EQ(state.model.sections.text.relocs.size(), 1u);
}

TEST_F(EaEncodingTest, PcRelativeTargets) {
    define_symbol_str(state.model.symbols, "lab", 0x40, SymSection::text(), 0, 0);
    define_symbol_str(state.model.symbols, "other", 0x10, SymSection::data(), 0, 0);
    declare_imported(state.model.symbols, "ext");
    IndexRegister d0w = ea_index(IndexKind::Data, 0, OpSize::Word, 1);
    PcIndexedOperand indexed;
    indexed.disp = ea_sym("lab");
    indexed.index = std::move(d0w);
    Operand pc_indexed = Operand::make(std::move(indexed), ea_test_span);
    // Relative to the extension word at 2.
    EXPECT_EQ(move_to_d1(pc_indexed), (EaWords{0x223B, 0x003E}));
    // The section already holds 4 bytes, so this extension word is at 6 and $40 - 6 gives $3A. The
    // indexed form before it had its word at 2 and got $3E.
    EXPECT_EQ(move_to_d1(Operand::make(PcDisplacementOperand{ea_sym("lab")}, ea_test_span)),
              (EaWords{0x223A, 0x003A}));
    EXPECT_TRUE(state.model.sections.text.relocs.empty());

    // An imported name and a label in another section have no known distance, so each leaves a
    // zero field and a Pc16 relocation. These instructions start at 8 and 12, which puts the
    // relocations at 10 and 14.
    EXPECT_EQ(move_to_d1(Operand::make(PcDisplacementOperand{ea_sym("ext")}, ea_test_span)),
              (EaWords{0x223A, 0x0000}));
    EXPECT_EQ(move_to_d1(Operand::make(PcDisplacementOperand{ea_sym("other")}, ea_test_span)),
              (EaWords{0x223A, 0x0000}));
    const auto& relocs = state.model.sections.text.relocs;
    ASSERT_EQ(relocs.size(), 2u);
    EXPECT_EQ(relocs[0].symbol, "ext");
    EXPECT_EQ(relocs[0].kind, RelocKind::Pc16);
    EXPECT_EQ(relocs[0].offset, 10u);
    // A label in another section is recorded by its section and its value as addend, without a
    // name; the imported one can only be given by name.
    EXPECT_EQ(relocs[1].symbol, std::nullopt);
    EXPECT_EQ(relocs[1].target_section, SymSection::data());
    EXPECT_EQ(relocs[1].addend, 0x10);
    EXPECT_EQ(relocs[1].offset, 14u);
    EXPECT_TRUE(messages().empty());
}

// The operand kind decides how the check runs. A plain address register is tested against the mask
// and still yields its field, mode 1 and register 3. A register list passes even an empty mask and
// gives mode 4, register 0.
TEST_F(EaEncodingTest, RecordOperandsAreCheckedLikeStatementOperands) {
    EvalContext c = context();
    IrOperand an;
    an.kind = IrOperandKind::AddressRegister;
    an.reg = 3;
    EXPECT_EQ(require_register_ea_mode(an, ea_mode::data_alterable, c, sink, "t.s", {4, 6}),
              (EaField{1, 3}));
    EXPECT_EQ(messages(), (EaMessages{"error illegal-ea: EA mode 'An' not allowed here"}));
    IrOperand list;
    list.kind = IrOperandKind::RegisterList;
    EXPECT_EQ(require_register_ea_mode(list, 0, c, sink, "t.s", {}), (EaField{4, 0}));
    Operand immediate = ea_immediate(ea_num(5));
    IrOperand wrapped;
    wrapped.kind = IrOperandKind::StatementOperand;
    // The record only points at the operand, so the operand has to outlive it. The check looks
    // through to the immediate, whose field is mode 7, register 4.
    wrapped.operand = &immediate;
    EXPECT_EQ(require_register_ea_mode(wrapped, ea_mode::all, c, sink, "t.s", {}),
              (EaField{7, 4}));
    // Only the address register was refused; the list and the wrapped immediate added no
    // diagnostics.
    EXPECT_EQ(sink.records.size(), 1u);
}

} // namespace
} // namespace asm_core
