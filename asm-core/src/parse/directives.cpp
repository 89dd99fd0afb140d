/*
 * Turns the name in an operation field, with the cursor just after it, into a directive's
 * statement body, or answers that the name is no directive so that the caller can read it as
 * something else. Control enters at parse_directive, which tries a definition (`name EQU value`),
 * then a block directive, then a row of one sorted table that is indexed at compile time. A row
 * pairs a keyword with a reader and a one-byte argument, so that one reader serves several
 * spellings. Readers test the dialect options and known macros before they consume operands, since
 * a refused name must leave the cursor where it was. State lives in the parser and the diagnostics
 * sink; the table is constant.
 */
#include "asm-core/src/parse/directives.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "asm-core/src/parse/block_directives.hpp"
#include "asm-core/src/parse/data_directives.hpp"
#include "asm-core/src/parse/directive_rows.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/parse/section_directives.hpp"
#include "asm-core/src/parse/target_directives.hpp"
#include "asm-core/src/parse/word_rows.hpp"

namespace asm_core {

namespace directive_rows {

DirectiveResult consume_line(Parser& parser) {
    // The cursor has to move past the operands here, because no_statement alone leaves them to the
    // end-of-statement rules, which would then meet text that nobody read.
    skip_line(parser);
    return no_statement();
}

bool is_devpac(const Parser& parser) noexcept {
    // The value 0xFF stands for no GenST version at all, so any other era counts as Devpac, old or
    // new.
    return parser.options.genst_era != 0xFF;
}

const NameSet& known_macro_names(const Parser& parser) noexcept {
    // A static empty set gives the returned reference something lasting to refer to when the
    // parser has no macro set; a local one would dangle on return.
    static const NameSet none;
    return parser.known_macros ? *parser.known_macros : none;
}

bool is_known_macro(const Parser& parser, const OperationName& name) {
    // The lookup uses the keyword form of the name, not the text as written, so the set has to
    // hold macro names in that same form.
    return contains_name(known_macro_names(parser), name.keyword.view());
}

OptionalSize size_or(const OperationName& name, m68k::OpSize fallback) noexcept {
    // A size written on the name wins over the fallback: `DS.L` stays long, while a bare `DS` gets
    // the word size its reader passes in.
    return name.size ? name.size : OptionalSize(fallback);
}

OptionalExpr optional_after_comma(Parser& parser, Diagnostics& sink) {
    // The comma is consumed before the line end is tested, so a trailing comma is accepted and
    // yields null just as a missing comma does. Callers can't tell the two apart from the result.
    if (!skip_comma(parser) || at_line_end(parser)) {
        return nullptr;
    }
    return std::make_unique<Expr>(parse_expression_default(parser, sink));
}

void report_unrecognised(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Only reports: the cursor stays put and no result is made. Callers follow it with
    // consume_line so that the operands of the refused directive don't cause a second error.
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, call.name.token.start, call.name.token.end},
           "instruction not recognised");
}

std::string_view name_with_dot(const Parser& parser, const OperationName& name) {
    // Without a dot there is no dot span to start from, so the written text is returned as it is.
    if (!name.dotted) {
        return name.written;
    }
    // Builds a token that runs from the dot's start to the name's end, purely to have its source
    // text cut out. The view points into text the parser holds, not into a new string.
    return token_text(parser, Token{name.token.kind, name.dot.start, name.token.end});
}

namespace {

using m68k::OpSize;

// Table arguments are single bytes, so a size is stored as its numeric value and cast back to
// OpSize by the reader that takes it.
constexpr std::uint8_t size_arg(OpSize size) {
    return static_cast<std::uint8_t>(size);
}

// Section switches: arg is the built-in section (see section_arg).
constexpr std::uint8_t section_arg(BuiltinSection section) {
    return static_cast<std::uint8_t>(section);
}

DirectiveResult read_section_switch(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    const std::string_view keyword = call.name.keyword.view();
    // The version check goes by spelling, not by section: CODE is checked under the name TEXT,
    // while CSEG and DSEG select the same sections through this reader without any check.
    if (keyword == "TEXT" || keyword == "CODE") {
        require_genst_v2(parser, sink, "TEXT", call.after);
    } else if (keyword == "DATA") {
        require_genst_v2(parser, sink, "DATA", call.after);
    }
    return statement_of(SectionSwitchBody{static_cast<BuiltinSection>(call.arg)});
}

// The section switches of Mark Williams C only.
DirectiveResult read_mwc_section(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The refusal comes before anything is read, so outside this dialect names such as PRVD or
    // SHRI stay free for macros and other uses.
    if (parser.options.mwc_syntax == 0) {
        return not_directive();
    }
    // None of the names routed here is TEXT, CODE or DATA, so the shared reader makes no version
    // check for them and just turns the row's argument into the section.
    return read_section_switch(parser, sink, call);
}

DirectiveResult read_bss(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The flat GenPC output has no bss; the line is dropped without a word.
    if (parser.options.genpc_syntax != 0) {
        return consume_line(parser);
    }
    require_genst_v2(parser, sink, "BSS", call.after);
    // This goes out by its warning category and doesn't stop the directive: the section switch
    // below is still returned.
    if (parser.options.gstasm_syntax != 0) {
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, call.name.token.start, call.name.token.end},
               "BSS section is not supported by historical GST-ASM");
    }
    return statement_of(SectionSwitchBody{BuiltinSection::Bss});
}

DirectiveResult read_section(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Unlike BSS, which this dialect drops silently, a SECTION line is an error. The line is still
    // consumed, so its operands raise nothing further.
    if (parser.options.genpc_syntax != 0) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, call.name.token.start, call.name.token.end},
               "SECTION is not supported by sc68/genpc flat assembly");
        return consume_line(parser);
    }
    require_genst_v2(parser, sink, "SECTION", call.after);
    const Token& operand = current_token(parser);
    if (parser.options.alcyon_syntax != 0 && operand.kind.is(TokenTag::Int)) {
        // The number is taken out before the cursor moves, because `operand` is bound to the
        // current token and may no longer describe it after advance.
        const std::uint64_t number = operand.kind.int_value();
        advance(parser);
        // Only 14 and 15 are told apart; any other number falls to the text section. So `SECTION
        // 14` gives Data, `SECTION 15` gives Bss, and both 13 and 99 give Text, without a message.
        return statement_of(SectionSwitchBody{number == 14   ? BuiltinSection::Data
                                              : number == 15 ? BuiltinSection::Bss
                                                             : BuiltinSection::Text});
    }
    return statement_of(NamedSectionBody{read_named_section(parser, sink, call.name.dotted)});
}

DirectiveResult read_csect(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // CSECT shares the named-section operands of SECTION but belongs to one dialect. Elsewhere the
    // name is handed back untouched.
    if (parser.options.lattice_syntax == 0) {
        return not_directive();
    }
    return statement_of(NamedSectionBody{read_named_section(parser, sink, call.name.dotted)});
}

DirectiveResult read_pop_section(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(PopSectionBody{});
}

DirectiveResult read_pushsection(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // With no operand there is no section to name, so the body keeps its defaults and records only
    // whether the directive was dotted. With an operand the named-section reader fills it, and the
    // dotted flag goes in through that call.
    if (at_line_end(parser)) {
        PushSectionBody body;
        body.dotted = call.name.dotted ? 1 : 0;
        return statement_of(std::move(body));
    }
    return statement_of(PushSectionBody{read_named_section(parser, sink, call.name.dotted)});
}

// DC, DB, DW, DL: arg is the default size.
DirectiveResult read_dc(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The default comes from the row and the written size overrides it: `DC` alone is word, `DC.B`
    // is byte, and `DL` is long because its row carries long_size.
    return statement_of(
        read_data_constants(parser, sink, size_or(call.name, static_cast<OpSize>(call.arg))));
}

// BYTE, WORD, SHORT, INT, ASCII: arg is the size, whatever is written.
DirectiveResult read_fixed_data(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    return statement_of(read_data_constants(parser, sink, static_cast<OpSize>(call.arg)));
}

DirectiveResult read_long(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // In this dialect LONG holds no data: it asks for alignment to 4 bytes, and nothing after the
    // name is read here. The 4 was never written, so it takes the span of the following token as
    // its place in the source.
    if (parser.options.rmac_syntax != 0) {
        return statement_of(AlignBytesBody{Expr::integer(4, call.after)});
    }
    return read_fixed_data(parser, sink, call);
}

// DR: one item, relative to the location of the data.
DirectiveResult read_dr(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    Expr item = parse_expression_default(parser, sink);
    // The span is copied out first because `item` is moved into the subtraction below, where the
    // same span also marks the pc operand and the whole expression.
    const ExprSpan span = item.span;
    std::vector<Expr> items;
    // The item is stored as `item - pc`. For a target at 0x120 with the data at 0x100 the value is
    // 0x20. A single expression is read, so anything after it is left to the end-of-statement
    // rules.
    items.push_back(Expr::binary(BinaryOp::Sub, std::move(item), Expr::pc(span), span));
    DataConstantsBody body;
    body.items = ExprList(std::move(items));
    body.size = size_or(call.name, OpSize::Word);
    return statement_of(std::move(body));
}

// Quoted text can show up as a string token or as another token that is_quoted_string_token
// recognises, so both have to be tested. Nothing is consumed, which lets callers still refuse the
// name.
bool quoted_operand_follows(const Parser& parser) noexcept {
    return current_token(parser).kind.is(TokenTag::Str) || is_quoted_string_token(parser);
}

DirectiveResult read_string_asciz(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Either condition is enough: GNU syntax accepts the bare name, and a leading dot accepts it
    // in every dialect. A bare `STRING` elsewhere is left for other readings.
    if (parser.options.gas_syntax == 0 && !call.name.dotted) {
        return not_directive();
    }
    return statement_of(read_zero_terminated_strings(parser, sink));
}

DirectiveResult read_asciiz(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    const bool always = parser.options.brainstorm_syntax != 0 || parser.options.madmac_syntax != 0;
    // Outside the two dialects that own the word, the operand decides: `ASCIIZ "abc"` is read as
    // data, while `ASCIIZ d0` is refused and may still be a macro call or an instruction.
    if (!always && !quoted_operand_follows(parser)) {
        return not_directive();
    }
    return statement_of(read_zero_terminated_strings(parser, sink));
}

DirectiveResult read_asciil(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    // Same test as for ASCIIZ, except that only one dialect takes the name unconditionally; MadMac
    // needs the quoted operand here.
    if (parser.options.brainstorm_syntax == 0 && !quoted_operand_follows(parser)) {
        return not_directive();
    }
    return statement_of(read_length_prefixed_strings(parser, sink));
}

DirectiveResult read_init(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    if (parser.options.rmac_syntax == 0 && parser.options.madmac_syntax == 0) {
        return not_directive();
    }
    return statement_of(read_init_items(parser, sink, size_or(call.name, OpSize::Word)));
}

DirectiveResult read_ds(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    return statement_of(read_reserve(parser, sink, size_or(call.name, OpSize::Word)));
}

DirectiveResult read_long_slot(Parser& parser, Diagnostics&, const DirectiveCall& call) {
    // A macro known by this point of the parse takes the name over. One defined further down is
    // not in the set yet, so an earlier line still reads as the directive.
    if (is_known_macro(parser, call.name)) {
        return not_directive();
    }
    // Reserves one long, 4 bytes, with no operand read. BSSLONG, DATLONG and TXTLONG all come here
    // and give the same body; the section their names suggest plays no part.
    ReserveSpaceBody body;
    body.size = OpSize::Long;
    body.count = Expr::integer(1, call.after);
    return statement_of(std::move(body));
}

DirectiveResult read_space(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Either MRI syntax or a leading dot is enough here, whereas read_skip needs both GNU syntax
    // and the dot. Keep the two conditions apart when changing one.
    if (parser.options.mri_syntax == 0 && !call.name.dotted) {
        return not_directive();
    }
    return statement(read_space_or_fill(parser, sink));
}

DirectiveResult read_skip(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // ZERO shares this reader, so `.zero` and `.skip` are accepted in GNU syntax only, and the
    // undotted words are refused even there.
    if (parser.options.gas_syntax == 0 || !call.name.dotted) {
        return not_directive();
    }
    return statement(read_space_or_fill(parser, sink));
}

DirectiveResult read_gas_fill(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The dialect test lives in this wrapper because read_fill is declared for use by other rows
    // too and is entered only after the name is accepted.
    if (parser.options.gas_syntax == 0) {
        return not_directive();
    }
    return read_fill(parser, sink, call);
}

DirectiveResult read_even(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(EvenBody{});
}

DirectiveResult read_even_q(Parser& parser, Diagnostics&, const DirectiveCall& call) {
    // The table holds `EVEN.Q` as one keyword, separate from EVEN, so this row is reached only
    // when the keyword itself contains the suffix. It aligns to 8 bytes.
    if (parser.options.brainstorm_syntax == 0) {
        return not_directive();
    }
    return statement_of(AlignBytesBody{Expr::integer(8, call.after)});
}

DirectiveResult read_odd(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(OddBody{});
}

// PHRASE, DPHRASE, QPHRASE: arg is the boundary in bytes.
DirectiveResult read_phrase(Parser&, Diagnostics&, const DirectiveCall& call) {
    // The boundary comes straight from the table: 8 for PHRASE, 16 for DPHRASE and 32 for QPHRASE.
    // Since the argument is one byte, a row can't ask for more than 255.
    return statement_of(AlignBytesBody{Expr::integer(call.arg, call.after)});
}

// Counters: arg is the counter (0 RS, 1 SO, 2 FO).
DirectiveResult read_counter_reset(Parser&, Diagnostics&, const DirectiveCall& call) {
    // RSRESET and RSSTRUCT carry the same argument and therefore give identical statements. The
    // cast relies on the counter numbers in the table matching OffsetCounter.
    return statement_of(CounterResetBody{static_cast<OffsetCounter>(call.arg)});
}

DirectiveResult read_rsunion(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    if (parser.options.brainstorm_syntax == 0) {
        return not_directive();
    }
    return read_counter_reset(parser, sink, call);
}

DirectiveResult read_counter_even(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(CounterEvenBody{});
}

DirectiveResult read_nothing(Parser& parser, Diagnostics&, const DirectiveCall&) {
    return consume_line(parser);
}

DirectiveResult read_macro_exit(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(MacroExitBody{});
}

// ALTMACRO 1, NOALTMACRO 0.
DirectiveResult read_alt_macro(Parser&, Diagnostics&, const DirectiveCall& call) {
    return statement_of(AltMacroModeBody{call.arg});
}

DirectiveResult read_include(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // When the include is refused no body is made and the path is not consumed here, so the rest
    // of the line falls to the end-of-statement rules.
    if (!include_allowed(parser, sink, call.name.token.start, call.name.token.end)) {
        return no_statement();
    }
    // This name is passed on to the path reader, so a line written with GET is not treated as
    // INCLUDE there.
    const std::string_view directive = call.name.keyword.view() == "GET" ? "GET" : "INCLUDE";
    return statement_of(IncludeBody{parse_path_operand(parser, sink, directive, false)});
}

DirectiveResult read_incbin(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(read_incbin_operands(parser, sink));
}

DirectiveResult read_incdir(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(IncludeDirectoryBody{parse_path_operand(parser, sink, "INCDIR", false)});
}

// LS 0, LST 1.
DirectiveResult read_symbol_file(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    if (parser.options.genpc_syntax == 0) {
        return not_directive();
    }
    // The argument does two jobs: it picks the name given to the path reader and is stored in the
    // body, which is how later stages tell LS from LST.
    const std::string_view directive = call.arg == 0 ? "LS" : "LST";
    return statement_of(
        SymbolFileLoadBody{call.arg, parse_path_operand(parser, sink, directive, false)});
}

// arg: the export mode.
DirectiveResult read_exports(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Only names with export mode 0 give way to a macro: ENTRY, EXPORT, GLOBAL, GLOBL and XDEF do.
    // PUBLIC is excepted, and names with mode 1 or 2, such as XREF and WEAK, stay directives even
    // when a macro has the same name.
    if (call.arg == 0 && call.name.keyword.view() != "PUBLIC" && is_known_macro(parser, call.name)) {
        return not_directive();
    }
    return statement(read_export_list(parser, sink, static_cast<ExportMode>(call.arg)));
}

DirectiveResult read_public(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Devpac rejects the word with an error and drops the line. Other dialects go on to the common
    // export reader with the row's mode 0.
    if (is_devpac(parser)) {
        report_unrecognised(parser, sink, call);
        return consume_line(parser);
    }
    return read_exports(parser, sink, call);
}

DirectiveResult read_type(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Both conditions are required, because `type` without a dot is a likely name for a macro or
    // label. SIZE and HIDDEN are guarded in the same way.
    if (parser.options.gas_syntax == 0 || !call.name.dotted) {
        return not_directive();
    }
    return statement_of(read_symbol_type(parser, sink));
}

DirectiveResult read_size(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    if (parser.options.gas_syntax == 0 || !call.name.dotted) {
        return not_directive();
    }
    return statement_of(read_symbol_size(parser, sink));
}

DirectiveResult read_hidden(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    if (parser.options.gas_syntax == 0 || !call.name.dotted) {
        return not_directive();
    }
    return statement_of(HiddenSymbolsBody{read_symbol_list(parser, sink)});
}

DirectiveResult read_cpu(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(read_cpu_target(parser, sink));
}

DirectiveResult read_fpu(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(read_fpu_target(parser, sink));
}

DirectiveResult read_push_cpu(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(read_pushcpu(parser, sink));
}

DirectiveResult read_pop_cpu(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(PopCpuBody{});
}

// MC680x0: arg is the CPU index; MC6888x: arg fpu_arg + the FPU kind.
constexpr std::uint8_t fpu_arg = 0x10;
// Adding the base keeps FPU kinds clear of the CPU indexes, which run from 0 to 5 in the table, so
// one byte can carry either and one comparison tells them apart.
constexpr std::uint8_t fpu_target_arg(FpuKind fpu) {
    return static_cast<std::uint8_t>(fpu_arg + static_cast<std::uint8_t>(fpu));
}

DirectiveResult read_mc_target(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Only this dialect acts on the name. Elsewhere the line selects no CPU: Devpac gets an error,
    // and other dialects drop it silently.
    if (parser.options.rmac_syntax != 0) {
        // An argument at or above the base is an FPU, and subtracting the base gives back its
        // kind. MC68020 has argument 2, which is below 0x10, so it goes on to the CPU body as
        // index 2.
        if (call.arg >= fpu_arg) {
            return statement_of(FpuSelectBody{static_cast<FpuKind>(call.arg - fpu_arg)});
        }
        return statement_of(CpuSelectBody{call.arg});
    }
    if (is_devpac(parser)) {
        report_unrecognised(parser, sink, call);
    }
    return consume_line(parser);
}

DirectiveResult read_devpac_unknown(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Serves names such as LOAD, SAVE and PUSHP: an error under Devpac, silence elsewhere, and in
    // both cases no statement.
    if (is_devpac(parser)) {
        report_unrecognised(parser, sink, call);
    }
    return consume_line(parser);
}

DirectiveResult read_run(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The macro test must come before the shared reader, which never answers that the name is no
    // directive and would swallow a call of a macro named RUN.
    if (is_known_macro(parser, call.name)) {
        return not_directive();
    }
    return read_devpac_unknown(parser, sink, call);
}

DirectiveResult read_opt(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    if (parser.options.rmac_syntax != 0) {
        return statement_of(read_rmac_options(parser));
    }
    return statement_of(read_options(parser, sink));
}

DirectiveResult read_print(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(PrintBody{read_print_items(parser, sink)});
}

DirectiveResult read_inform(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The version check is all INFORM does here. Its operands are skipped unread, so no message in
    // them is shown or evaluated.
    require_genst_v3(parser, sink, "INFORM", call.after);
    return consume_line(parser);
}

DirectiveResult read_arguments(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    const bool brainstorm = parser.options.brainstorm_syntax != 0;
    const bool pargs = call.arg == 1;
    // Only PARGS depends on the dialect. CARGS has argument 0 and is accepted everywhere.
    if (pargs && !brainstorm && parser.options.madmac_syntax == 0) {
        return not_directive();
    }
    // Descending order needs both PARGS and BrainStorm. PARGS under MadMac, and CARGS under any
    // dialect, count upwards.
    const ArgumentOrder order =
        pargs && brainstorm ? ArgumentOrder::Descending : ArgumentOrder::Ascending;
    return statement_of(read_argument_offsets(parser, sink, order));
}

DirectiveResult read_page(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The error doesn't change the outcome: the line is dropped either way. The message says
    // '.page' even if the name was written without the dot.
    if (parser.options.rmac_syntax != 0 || parser.options.madmac_syntax != 0) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, call.name.token.start, call.name.token.end},
               "unknown op '.page'");
    }
    return consume_line(parser);
}

DirectiveResult read_easyrider_control(Parser& parser, Diagnostics&, const DirectiveCall&) {
    if (parser.options.easyrider_syntax == 0) {
        return not_directive();
    }
    return consume_line(parser);
}

DirectiveResult read_end(Parser&, Diagnostics&, const DirectiveCall&) {
    return statement_of(EndBody{});
}

// A row is found by its keyword, and its argument means only what its own reader makes of it: a
// size, a section, a counter, a mode or a boundary. Check the reader before giving a row a new
// argument.
struct DirectiveRow {
    std::string_view name;  // keyword form
    DirectiveReader read;
    std::uint8_t arg = 0;
};

// The names are shorthand for the table. Sizes there follow the reader's table meaning: INT is
// long, while WORD and SHORT are both word.
constexpr std::uint8_t byte_size = size_arg(OpSize::Byte);
constexpr std::uint8_t word_size = size_arg(OpSize::Word);
constexpr std::uint8_t long_size = size_arg(OpSize::Long);
// In ascending byte order of the names. The block directives (macros,
// repeats, conditionals) are read with their blocks, elsewhere.
constexpr std::array directive_table = {
    DirectiveRow{"ABS", read_abs},
    DirectiveRow{"ALIGN", read_align},
    DirectiveRow{"ALTMACRO", read_alt_macro, 1},
    DirectiveRow{"ARCH", read_cpu},
    DirectiveRow{"ASCII", read_fixed_data, byte_size},
    DirectiveRow{"ASCIIL", read_asciil},
    DirectiveRow{"ASCIIZ", read_asciiz},
    DirectiveRow{"ASCIZ", read_string_asciz},
    DirectiveRow{"ASSERT", read_assert},
    DirectiveRow{"BALIGN", read_balign},
    DirectiveRow{"BLK", read_data_block},
    DirectiveRow{"BLKB", read_blk_sized, byte_size},
    DirectiveRow{"BLKL", read_blk_sized, long_size},
    DirectiveRow{"BLKW", read_blk_sized, word_size},
    DirectiveRow{"BSS", read_bss},
    DirectiveRow{"BSSD", read_mwc_section, 2},
    DirectiveRow{"BSSI", read_mwc_section, 2},
    DirectiveRow{"BSSLONG", read_long_slot},
    DirectiveRow{"BYTE", read_fixed_data, byte_size},
    DirectiveRow{"CARGS", read_arguments, 0},
    DirectiveRow{"CHIP", read_nothing},
    DirectiveRow{"CLIST", read_nothing},
    DirectiveRow{"CLRFO", read_counter_reset, 2},
    DirectiveRow{"CLRSO", read_counter_reset, 1},
    DirectiveRow{"CNOP", read_cnop},
    DirectiveRow{"CODE", read_section_switch, section_arg(BuiltinSection::Text)},
    DirectiveRow{"COMLINE", read_comline},
    DirectiveRow{"COMM", read_comm, 0},
    DirectiveRow{"COMMENT", read_comment},
    DirectiveRow{"CPU", read_cpu},
    DirectiveRow{"CSECT", read_csect},
    DirectiveRow{"CSEG", read_section_switch, section_arg(BuiltinSection::Text)},
    DirectiveRow{"DATA", read_section_switch, section_arg(BuiltinSection::Data)},
    DirectiveRow{"DATLONG", read_long_slot},
    DirectiveRow{"DB", read_dc, byte_size},
    DirectiveRow{"DC", read_dc, word_size},
    DirectiveRow{"DCB", read_data_block},
    DirectiveRow{"DEFAULT", read_default},
    DirectiveRow{"DL", read_dc, long_size},
    DirectiveRow{"DPHRASE", read_phrase, 16},
    DirectiveRow{"DR", read_dr},
    DirectiveRow{"DS", read_ds},
    DirectiveRow{"DSEG", read_section_switch, section_arg(BuiltinSection::Data)},
    DirectiveRow{"DW", read_dc, word_size},
    DirectiveRow{"DX", read_dx},
    DirectiveRow{"EINLINE", read_nothing},
    DirectiveRow{"EJECT", read_nothing},
    DirectiveRow{"END", read_end},
    DirectiveRow{"ENDMOD", read_nothing},
    DirectiveRow{"ENDPART", read_nothing},
    DirectiveRow{"ENDSEC", read_nothing},
    DirectiveRow{"ENDSPE", read_nothing},
    DirectiveRow{"ENTRY", read_exports, 0},
    DirectiveRow{"EQU", read_equ},
    DirectiveRow{"EQUR", read_equr},
    DirectiveRow{"ER68_ASS", read_easyrider_control},
    DirectiveRow{"EREM", read_nothing},
    DirectiveRow{"ERROR", read_error},
    DirectiveRow{"EVEN", read_even},
    DirectiveRow{"EVEN.Q", read_even_q},
    DirectiveRow{"EXITM", read_macro_exit},
    DirectiveRow{"EXP", read_nothing},
    DirectiveRow{"EXPORT", read_exports, 0},
    DirectiveRow{"EXTERN", read_exports, 1},
    DirectiveRow{"EXTRN", read_exports, 1},
    DirectiveRow{"FAIL", read_fail},
    DirectiveRow{"FILE", read_file},
    DirectiveRow{"FILL", read_gas_fill},
    DirectiveRow{"FO", read_counter_allocate, 2},
    DirectiveRow{"FORMAT", read_nothing},
    DirectiveRow{"FPU", read_fpu},
    DirectiveRow{"GET", read_include},
    DirectiveRow{"GLOBAL", read_exports, 0},
    DirectiveRow{"GLOBL", read_exports, 0},
    DirectiveRow{"GOTO", read_goto},
    DirectiveRow{"HIDDEN", read_hidden},
    DirectiveRow{"IBYTES", read_nothing},
    DirectiveRow{"IDENT", read_nothing},
    DirectiveRow{"IDNT", read_nothing},
    DirectiveRow{"IMPORT", read_exports, 1},
    DirectiveRow{"INCBIN", read_incbin},
    DirectiveRow{"INCDIR", read_incdir},
    DirectiveRow{"INCLUDE", read_include},
    DirectiveRow{"INFORM", read_inform},
    DirectiveRow{"INIT", read_init},
    DirectiveRow{"INLINE", read_nothing},
    DirectiveRow{"INT", read_fixed_data, long_size},
    DirectiveRow{"LCOMM", read_comm, 1},
    DirectiveRow{"LIST", read_nothing},
    DirectiveRow{"LLEN", read_nothing},
    DirectiveRow{"LOAD", read_devpac_unknown},
    DirectiveRow{"LOC", read_loc},
    DirectiveRow{"LOCAL", read_local},
    DirectiveRow{"LONG", read_long, long_size},
    DirectiveRow{"LS", read_symbol_file, 0},
    DirectiveRow{"LST", read_symbol_file, 1},
    DirectiveRow{"MACHINE", read_machine},
    DirectiveRow{"MAC_BUFFL", read_easyrider_control},
    DirectiveRow{"MASK2", read_nothing},
    DirectiveRow{"MC68000", read_mc_target, 0},
    DirectiveRow{"MC68008", read_mc_target, 0},
    DirectiveRow{"MC68010", read_mc_target, 1},
    DirectiveRow{"MC68020", read_mc_target, 2},
    DirectiveRow{"MC68030", read_mc_target, 3},
    DirectiveRow{"MC68040", read_mc_target, 4},
    DirectiveRow{"MC68060", read_mc_target, 5},
    DirectiveRow{"MC68851", read_devpac_unknown},
    DirectiveRow{"MC68881", read_mc_target, fpu_target_arg(FpuKind::M68881)},
    DirectiveRow{"MC68882", read_mc_target, fpu_target_arg(FpuKind::M68882)},
    DirectiveRow{"MEXIT", read_macro_exit},
    DirectiveRow{"MLIST", read_nothing},
    DirectiveRow{"MODUL", read_modul},
    DirectiveRow{"MODULE", read_module},
    DirectiveRow{"NLIST", read_nothing},
    DirectiveRow{"NOALTMACRO", read_alt_macro, 0},
    DirectiveRow{"NOEXP", read_nothing},
    DirectiveRow{"NOFORMAT", read_nothing},
    DirectiveRow{"NOL", read_nothing},
    DirectiveRow{"NOLIST", read_nothing},
    DirectiveRow{"NOPAGE", read_nothing},
    DirectiveRow{"ODD", read_odd},
    DirectiveRow{"OFFSET", read_offset},
    DirectiveRow{"OPSYN", read_opsyn},
    DirectiveRow{"OPT", read_opt},
    DirectiveRow{"ORG", read_org},
    DirectiveRow{"OUTPUT", read_nothing},
    DirectiveRow{"P2ALIGN", read_p2align},
    DirectiveRow{"PAGE", read_page},
    DirectiveRow{"PAGELEN", read_nothing},
    DirectiveRow{"PAGEWID", read_nothing},
    DirectiveRow{"PARGS", read_arguments, 1},
    DirectiveRow{"PART", read_nothing},
    DirectiveRow{"PATH", read_nothing},
    DirectiveRow{"PHRASE", read_phrase, 8},
    DirectiveRow{"PIC", read_pic},
    DirectiveRow{"PLEN", read_nothing},
    DirectiveRow{"POP", read_stack_movem, 1},
    DirectiveRow{"POPALL", read_stack_movem, 3},
    DirectiveRow{"POPCPU", read_pop_cpu},
    DirectiveRow{"POPP", read_devpac_unknown},
    DirectiveRow{"POPSECTION", read_pop_section},
    DirectiveRow{"PRGFLAGS", read_prgflags},
    DirectiveRow{"PRINT", read_print},
    DirectiveRow{"PRVD", read_mwc_section, 1},
    DirectiveRow{"PRVI", read_mwc_section, 0},
    DirectiveRow{"PUBLIC", read_public, 0},
    DirectiveRow{"PUSH", read_stack_movem, 0},
    DirectiveRow{"PUSHALL", read_stack_movem, 2},
    DirectiveRow{"PUSHCPU", read_push_cpu},
    DirectiveRow{"PUSHP", read_devpac_unknown},
    DirectiveRow{"PUSHSECTION", read_pushsection},
    DirectiveRow{"QPHRASE", read_phrase, 32},
    DirectiveRow{"REG", read_reg},
    DirectiveRow{"RELOCATION", read_relocation},
    DirectiveRow{"REM", read_rem},
    DirectiveRow{"RORG", read_rorg},
    DirectiveRow{"RS", read_counter_allocate, 0},
    DirectiveRow{"RSEND", read_nothing},
    DirectiveRow{"RSEVEN", read_counter_even},
    DirectiveRow{"RSRESET", read_counter_reset, 0},
    DirectiveRow{"RSSET", read_counter_set, 0},
    DirectiveRow{"RSSTRUCT", read_counter_reset, 0},
    DirectiveRow{"RSUNION", read_rsunion, 0},
    DirectiveRow{"RUN", read_run},
    DirectiveRow{"SAVE", read_devpac_unknown},
    DirectiveRow{"SECTION", read_section},
    DirectiveRow{"SET", read_set},
    DirectiveRow{"SETFO", read_counter_set, 2},
    DirectiveRow{"SETSO", read_counter_set, 1},
    DirectiveRow{"SETSTR", read_setstr},
    DirectiveRow{"SHORT", read_fixed_data, word_size},
    DirectiveRow{"SHRD", read_mwc_section, 1},
    DirectiveRow{"SHRI", read_mwc_section, 0},
    DirectiveRow{"SIZE", read_size},
    DirectiveRow{"SKIP", read_skip},
    DirectiveRow{"SO", read_counter_allocate, 1},
    DirectiveRow{"SPACE", read_space},
    DirectiveRow{"SPC", read_nothing},
    DirectiveRow{"STRING", read_string_asciz},
    DirectiveRow{"SUBTTL", read_nothing},
    DirectiveRow{"TEXT", read_section_switch, section_arg(BuiltinSection::Text)},
    DirectiveRow{"TITLE", read_nothing},
    DirectiveRow{"TTL", read_nothing},
    DirectiveRow{"TXTLONG", read_long_slot},
    DirectiveRow{"TYPE", read_type},
    DirectiveRow{"UNDEFMAC", read_undefmac},
    DirectiveRow{"WEAK", read_exports, 2},
    DirectiveRow{"WORD", read_fixed_data, word_size},
    DirectiveRow{"XDEF", read_exports, 0},
    DirectiveRow{"XLIST", read_nothing},
    DirectiveRow{"XREF", read_exports, 1},
    DirectiveRow{"ZERO", read_skip},
};
// A row in the wrong place stops the build. The order is by byte, so digits come before letters
// and '_' after capitals: ER68_ASS stands before EREM, and MAC_BUFFL after MACHINE.
static_assert(std::ranges::is_sorted(directive_table, {}, &DirectiveRow::name));
constexpr std::string_view directive_spelling(const DirectiveRow& row) noexcept {
    return row.name;
}
// In a sorted table equal names are neighbours, so comparing adjacent rows finds every duplicate.
// Without this check a second row of the same name could be added and never be reached.
static_assert(std::ranges::adjacent_find(directive_table, {}, &DirectiveRow::name) ==
              directive_table.end());
// The index is computed from the table at compile time and so follows any row added or moved.
// Lookups must use it with this same table and spelling function.
constexpr auto directive_index = word_row_index(directive_table, directive_spelling);

} // namespace

} // namespace directive_rows

// Answers the row's position in the table, not the row, so that a caller can store it and skip the
// search later. Positions shift when rows are added, so they hold only within one build.
std::optional<std::size_t> find_directive_row(const UpperName& keyword) noexcept {
    using directive_rows::directive_index;
    using directive_rows::directive_table;
    // Positions have to fit a signed 16-bit integer; a stored position uses negative values for a
    // name that has no row.
    static_assert(directive_table.size() <= INT16_MAX);
    return find_word_row_keyed(directive_index, directive_table, directive_rows::directive_spelling,
                               keyword.view(), keyword.prefix_key());
}

namespace {

std::optional<std::size_t> directive_row_of(const OperationName& name) noexcept {
    // Without a prepared lookup the keyword is searched now. With one, its stored position is
    // final: a negative value means no row, and no second search is made.
    if (!name.tables) {
        return find_directive_row(name.keyword);
    }
    if (name.tables->directive_row >= 0) {
        return static_cast<std::size_t>(name.tables->directive_row);
    }
    return std::nullopt;
}

} // namespace

// A cheap test to run before parse_directive, with the cursor after the name. False is certain: no
// row, no block word and no definition word following. True is only a maybe, and it is also the
// answer when the name has no prepared lookup.
bool may_name_directive(const Parser& parser, const OperationName& name) noexcept {
    if (name.tables && name.tables->directive_row < 0 && !name.tables->block_word) {
        return is_definition_word(current_token(parser));
    }
    return true;
}

DirectiveResult parse_directive(Parser& parser, Diagnostics& sink, const OperationName& name,
                                bool in_macro_body) {
    using directive_rows::directive_table;
    // The row is looked up first but used last: at this point it only helps decide whether the
    // name can be dismissed early.
    const std::optional<std::size_t> found = directive_row_of(name);
    // Most operation fields name an instruction: without a definition word
    // (or MACRO) after the name, a block word or a directive, nothing below
    // applies.
    const bool word_follows = is_definition_word(current_token(parser));
    if (!word_follows && !found &&
        !(name.tables ? name.tables->block_word : is_block_directive_word(name.keyword))) {
        // An empty result is the same answer as not_directive(). `MOVE d0,d1` leaves here, whereas
        // `count EQU 5` goes on because of the word after the name.
        return {};
    }
    // A name followed by a definition keyword defines that name.
    if (word_follows) {
        // Tried before the table, so a name that is also a directive can still be defined when a
        // definition word follows it. If the reader declines, the same cursor position is used for
        // the attempts below.
        DirectiveResult definition =
            directive_rows::read_named_definition(parser, sink, name, in_macro_body);
        if (definition.outcome != DirectiveOutcome::NotDirective) {
            return definition;
        }
    }
    // Block words come before the plain rows. Any outcome other than NotDirective is final,
    // including one without a statement, since the operands may already be consumed.
    DirectiveResult block = parse_block_directive(parser, sink, name, in_macro_body);
    if (block.outcome != DirectiveOutcome::NotDirective) {
        return block;
    }
    // Reached without a row when a definition word or a block word let the name through but both
    // readers declined it.
    if (!found) {
        return {};
    }
    const directive_rows::DirectiveRow& row = directive_table[*found];
    // `call` holds a reference to `name`, so a reader must not keep it beyond its own run. The
    // span is taken now, before the reader moves the cursor, and gives a source position to values
    // that were never written, such as the 8 of EVEN.Q.
    const directive_rows::DirectiveCall call{name, row.arg, in_macro_body, current_span(parser)};
    // The reader's answer is passed on unchanged, so a row may still refuse the name here because
    // of its dialect or a known macro.
    return row.read(parser, sink, call);
}

DirectiveResult parse_cpu_number_directive(Parser& parser, Diagnostics& sink) {
    // The token is copied, not referenced, because its start and end are needed after advance has
    // moved the cursor past it.
    const Token dot = current_token(parser);
    advance(parser);
    if (auto body = rmac_numeric_directive(parser, sink, {dot.start, dot.end})) {
        return directive_rows::statement(std::move(*body));
    }
    // Once the dot is consumed the line can't be handed back as no directive, so a number that
    // yields no body ends with the rest of the line skipped and no statement.
    return directive_rows::consume_line(parser);
}

} // namespace asm_core
