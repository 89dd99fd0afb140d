// The directives whose operands the statement body reads itself, and the
// parse-time effects they have at once: OPSYN aliases, string definitions,
// register aliases and generated local scopes.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "asm-core/src/parse/body_utils.hpp"
#include "asm-core/src/parse/directive_rows.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/parse/operand_list.hpp"
#include "asm-core/src/parse/section_directives.hpp"
#include "asm-core/src/parse/string.hpp"
#include "asm-core/src/parse/target_directives.hpp"
#include "asm-core/src/util/line_chars.hpp"
#include "asm-core/src/util/name_hash.hpp"

namespace asm_core::directive_rows {

namespace {

using m68k::OpSize;

Box<Expr> boxed(Expr expr) {
    return std::make_unique<Expr>(std::move(expr));
}

// Parses and drops the expressions of further comma operands.
void discard_comma_operands(Parser& parser, Diagnostics& sink) {
    // The expressions go through the normal parser, so whatever it reports about them still
    // reaches the sink. The line-end test lets a trailing comma pass without asking for an
    // expression.
    while (skip_comma(parser)) {
        if (!at_line_end(parser)) {
            (void)parse_expression_default(parser, sink);
        }
    }
}

std::string_view identifier_or_empty(Parser& parser, Diagnostics& sink) {
    // A missing name becomes an empty view, so the callers can build their body without a branch
    // of their own for that case.
    return expect_identifier(parser, sink).value_or(std::string_view{});
}

// The name before the comma of `EQU name,value`, `SET name,value` and
// `SETSTR name,text`: an identifier or a macro parameter reference.
std::string_view leading_definition_name(Parser& parser, bool parameters) {
    // A name counts only with a comma directly after it. Without one the result is empty and the
    // cursor has not moved, so the same tokens can be read as the value. Both the name and its
    // comma are consumed on success.
    if (parameters) {
        if (auto reference = macro_parameter_at_cursor(parser);
            reference && peek_token(parser, reference->token_count).kind.is(TokenTag::Comma)) {
            // The bound is inclusive to cover the comma: a reference of 2 tokens takes 3 advances.
            for (std::uint8_t i = 0; i <= reference->token_count; ++i) {
                advance(parser);
            }
            return reference->text;
        }
    }
    const Token& token = current_token(parser);
    if (token.kind.is(TokenTag::Ident) && peek_token(parser, 1).kind.is(TokenTag::Comma)) {
        const std::string_view name = token.kind.text();
        advance(parser);
        advance(parser);
        return name;
    }
    return {};
}

// A string definition known by name takes effect at once, unless the
// statement is part of a macro template or of a body that never runs; in a
// body of unknown execution the name is forgotten instead.
void record_named_string(Parser& parser, std::string_view name, const StringValue& value,
                         bool in_macro_body) {
    // Checked before anything is changed, so a template, a dead body or a missing name has no
    // effect on the definitions.
    if (in_macro_body || parser.dead_depth > 0 || name.empty()) {
        return;
    }
    const bool local = name.starts_with('.');
    if (parser.uncertain_depth > 0) {
        // It is not known whether this body runs, so neither the old nor the new value can be
        // relied on later.
        note_uncertain_label_definition(parser, name, local, false);
        auto guard = lock_definitions(parser.definitions);
        forget_value_definition(*guard, name, local, parser.label_scope);
        return;
    }
    note_label_definition(parser, name, local, false);
    // The lock is taken after note_label_definition has returned, and guard holds it until the
    // function ends.
    auto guard = lock_definitions(parser.definitions);
    // A copy is stored because the caller still needs the value and moves it into the statement
    // body afterwards.
    record_value_definition(*guard, name, local, parser.label_scope, clone_string_value(value));
}

DirectiveResult string_definition(Parser& parser, Diagnostics& sink, std::string_view name,
                                  bool in_macro_body) {
    // Shared by `SETSTR name,text` and `name SETSTR text`. The caller has already found the name,
    // and the cursor is on the string operand.
    StringOperandText operand = parse_string_operand(parser, sink);
    if (name.empty()) {
        // With no name among the operands the value waits in parser.pending_string.
        parser.pending_string = clone_string_value(operand.value);
    } else {
        record_named_string(parser, name, operand.value, in_macro_body);
    }
    StringDefinitionBody body;
    body.name = name;
    body.operand_text = operand.text;
    // The move comes last, since both branches above copy from operand.value and would find it
    // emptied.
    body.value = std::move(operand.value);
    return statement_of(std::move(body));
}

DirectiveResult opsyn(Parser& parser, Diagnostics& sink, std::string_view new_name,
                      bool in_macro_body) {
    // Both spellings meet here. After `OPSYN new,old` the cursor is on the comma, after `new OPSYN
    // old` on the old name, so the comma is skipped only if present.
    skip_comma(parser);
    const std::string_view existing = identifier_or_empty(parser, sink);
    skip_line(parser);
    // The alias is registered while parsing, so that it can affect how later lines are read.
    // in_macro_body is passed along so that a definition inside a template can be told apart.
    register_opsyn_alias(parser, in_macro_body, new_name, existing);
    return statement_of(OpsynBody{new_name, existing});
}

bool at_column_one(const Parser& parser, std::uint32_t offset) noexcept {
    // Offset 0 is tested first, because there is no character before it to look at. A lone
    // carriage return also counts as a line end.
    return offset == 0 || parser.source[offset - 1] == '\n' || parser.source[offset - 1] == '\r';
}

bool identifier_is(const Token& token, std::string_view upper) {
    // Only the token is upper-cased, so the second argument must already be in upper case.
    return token.kind.is(TokenTag::Ident) && upper_name_32(token.kind.text()).view() == upper;
}

} // namespace

DirectiveResult read_equ(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    EquateBody body;
    // Covers the form `EQU name,value`. Without a name and comma in front the name stays empty and
    // the whole operand is the value.
    body.set_name(leading_definition_name(parser, true));
    body.value = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_set(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    AssignBody body;
    body.name = leading_definition_name(parser, true);
    body.value = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_reg(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    // Bits 0 to 7 stand for D0 to D7 and bits 8 to 15 for A0 to A7. `REG d2,a1` sets 1 << 2 and 1
    // << 9, which gives 0x0204.
    std::uint16_t mask = 0;
    std::optional<Expr> expression;
    // Counts every operand, including rejected ones, so that an expression can be recognised as
    // standing alone.
    std::size_t count = 0;
    bool trailing_comma = false;
    while (!at_line_end(parser)) {
        Operand operand = parse_operand(parser, sink);
        ++count;
        switch (operand.kind()) {
        case OperandKind::DataRegister:
            mask |= static_cast<std::uint16_t>(1u << operand_payload<DataRegisterOperand>(operand)->reg);
            break;
        case OperandKind::AddressRegister:
            mask |= static_cast<std::uint16_t>(
                1u << (8 + operand_payload<AddressRegisterOperand>(operand)->reg));
            break;
        case OperandKind::StackPointer:
            // The stack pointer is A7, hence bit 15.
            mask |= 0x8000;
            break;
        case OperandKind::RegisterList:
            mask |= operand_payload<RegisterListOperand>(operand)->mask;
            break;
        case OperandKind::Absolute:
            // A bare name or number parses as an absolute address. The first one is kept; whether
            // it is allowed depends on the final count, checked after the loop.
            if (!expression) {
                expression = std::move(operand_payload<AbsoluteOperand>(operand)->addr);
            }
            break;
        default:
            report(sink, ReportLevel::Error, WarningCategory::OperandError,
                   {parser.file_name, operand.span.start, operand.span.end},
                   "REG operand must be a register, a register list, or an expression");
            break;
        }
        if (!skip_comma(parser)) {
            break;
        }
        // The comma has already been consumed here, so this is the only place where a comma with
        // nothing after it can be noticed.
        if (at_line_end(parser)) {
            trailing_comma = true;
        }
    }
    const ExprSpan end = current_span(parser);
    // Three cases are refused: no operand at all, a trailing comma, and an expression mixed with
    // other operands. Registers and lists may be combined freely.
    if (count == 0 || trailing_comma || (expression && count > 1)) {
        report(sink, ReportLevel::Error, WarningCategory::OperandError,
               {parser.file_name, end.start, end.end},
               "REG needs a register, a register list, or one expression");
    }
    EquateBody body;
    body.is_reg = 1;
    // Only a lone expression becomes the value. In all other cases, including those just reported,
    // the body holds the mask collected so far.
    if (expression && count == 1 && !trailing_comma) {
        body.value = std::move(*expression);
    } else {
        body.value = Expr::integer(mask, end);
    }
    return statement_of(std::move(body));
}

DirectiveResult read_equr(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    const std::uint8_t code = read_equr_register(parser, sink);
    // The operands do not contain the name, so the body's name is left empty and the register code
    // waits in the parser with the pending flag set. read_named_definition knows the name and sets
    // its alias directly.
    parser.register_alias_pending = true;
    parser.register_alias_code = code;
    return statement_of(RegisterEquateBody{code, {}});
}

DirectiveResult read_setstr(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Macro parameter references are not accepted as the name here, unlike in EQU and SET.
    const std::string_view name = leading_definition_name(parser, false);
    return string_definition(parser, sink, name, call.in_macro_body);
}

DirectiveResult read_opsyn(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Reads the new name of `OPSYN new,old`; the shared helper then takes the comma and the
    // existing name.
    const std::string_view new_name = identifier_or_empty(parser, sink);
    return opsyn(parser, sink, new_name, call.in_macro_body);
}

DirectiveResult read_data_block(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Several keywords can share this reader, but only DCB goes through the version check.
    if (call.name.keyword.view() == "DCB") {
        require_genst_v2(parser, sink, "DCB", call.after);
    }
    DataBlockBody body;
    // Without a size suffix the elements are words. The fill stays unset when no second operand is
    // written.
    body.size = size_or(call.name, OpSize::Word);
    body.count = parse_expression_default(parser, sink);
    body.fill = optional_after_comma(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_dx(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    DataBlockBody body;
    body.size = size_or(call.name, OpSize::Word);
    body.count = parse_expression_default(parser, sink);
    // The fill is fixed at zero and no second operand is read, which is the difference from
    // read_data_block.
    body.fill = boxed(Expr::integer(0, current_span(parser)));
    return statement_of(std::move(body));
}

DirectiveResult read_blk_sized(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    ReserveSpaceBody body;
    // The size comes from the directive table through call.arg and not from a suffix on the name,
    // so arg must hold a valid OpSize value.
    body.size = static_cast<OpSize>(call.arg);
    body.count = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_fill(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    FillBody body;
    body.count = parse_expression_default(parser, sink);
    // Taken before the optional operands are read, so that a default value points to the place
    // after the count.
    const ExprSpan after_count = current_span(parser);
    OptionalExpr size = optional_after_comma(parser, sink);
    OptionalExpr value = optional_after_comma(parser, sink);
    // `fill 4` alone gives element size 1 and value 0, `fill 4,2` gives size 2 and value 0. Both
    // operands are read in order before either default is chosen.
    body.element_size = size ? std::move(*size) : Expr::integer(1, after_count);
    body.value = value ? std::move(*value) : Expr::integer(0, after_count);
    return statement_of(std::move(body));
}

DirectiveResult read_align(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // A macro of the same name wins over the directive. The test comes before any operand is read,
    // so the line can still be parsed as a macro call.
    if (is_known_macro(parser, call.name)) {
        return not_directive();
    }
    AlignBody body;
    // With no operand the alignment is 2. Operands after the fill are parsed and dropped.
    body.alignment = at_line_end(parser) ? Expr::integer(2, current_span(parser))
                                         : parse_expression_default(parser, sink);
    body.fill = optional_after_comma(parser, sink);
    discard_comma_operands(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_balign(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    AlignBytesBody body;
    body.boundary = parse_expression_default(parser, sink);
    // Only the boundary is kept; a fill or a maximum written after it has no place in the body.
    discard_comma_operands(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_p2align(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    AlignPowerBody body;
    // The operand is stored as the power itself and is not turned into a byte count here.
    body.power = parse_expression_default(parser, sink);
    discard_comma_operands(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_cnop(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    CnopBody body;
    body.offset = parse_expression_default(parser, sink);
    // The result is ignored, so the comma between the two values is optional: `cnop 0,4` and `cnop
    // 0 4` both give offset 0 and alignment 4.
    skip_comma(parser);
    body.alignment = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_org(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    OrgBody body;
    body.address = parse_expression_default(parser, sink);
    body.second = optional_after_comma(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_rorg(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    RorgBody body;
    body.target = parse_expression_default(parser, sink);
    body.second = optional_after_comma(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_offset(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    OffsetSectionBody body;
    // Without an operand the section starts at 0. read_abs relies on the same default.
    body.start = at_line_end(parser) ? Expr::integer(0, current_span(parser))
                                     : parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_abs(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Outside these two dialects the word is not claimed, and nothing has been consumed yet.
    if (parser.options.rmac_syntax == 0 && parser.options.madmac_syntax == 0) {
        return not_directive();
    }
    return read_offset(parser, sink, call);
}

DirectiveResult read_counter_allocate(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Only the keyword RS is put through the version check, not the others that share this reader.
    // call.arg selects the counter and must be a valid OffsetCounter value.
    if (call.name.keyword.view() == "RS") {
        require_genst_v2(parser, sink, "RS", call.after);
    }
    CounterAllocateBody body;
    body.size = size_or(call.name, OpSize::Word);
    body.counter = static_cast<OffsetCounter>(call.arg);
    body.count = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_counter_set(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    CounterSetBody body;
    body.counter = static_cast<OffsetCounter>(call.arg);
    body.value = parse_expression_default(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_comline(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    // The word has this meaning only with the Alcyon syntax; elsewhere it stays free for other
    // uses.
    if (parser.options.alcyon_syntax == 0) {
        return not_directive();
    }
    return statement_of(CommandLineSpaceBody{parse_expression_default(parser, sink)});
}

DirectiveResult read_prgflags(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    return statement_of(ProgramFlagsBody{parse_expression_default(parser, sink)});
}

DirectiveResult read_comm(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    const ParseOptions& options = parser.options;
    // One of these seven dialects must be on. In the others the word is refused before the cursor
    // moves, so it can still be something else, such as a macro.
    const bool accepted = options.gas_syntax != 0 || options.rmac_syntax != 0 ||
                          options.mri_syntax != 0 || options.alcyon_syntax != 0 ||
                          options.madmac_syntax != 0 || options.lattice_syntax != 0 ||
                          options.sozobon_syntax != 0;
    if (!accepted) {
        return not_directive();
    }
    CommonSymbolBody body;
    // The table's argument separates the local variant from the common one; both read the same
    // operands.
    body.local = call.arg;
    body.name = identifier_or_empty(parser, sink);
    skip_comma(parser);
    body.size = parse_expression_default(parser, sink);
    body.alignment = optional_after_comma(parser, sink);
    return statement_of(std::move(body));
}

DirectiveResult read_loc(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // The dotted spelling is accepted in every dialect, the bare word only with the GNU syntax.
    if (parser.options.gas_syntax == 0 && !call.name.dotted) {
        return not_directive();
    }
    DebugLocationBody body;
    body.file_number = parse_expression_default(parser, sink);
    // Commas are optional between the fields, so `1 20 3` and `1,20,3` read alike.
    skip_comma(parser);
    body.line = parse_expression_default(parser, sink);
    skip_comma(parser);
    const Token& column = current_token(parser);
    // A column is read only if a name or a number stands here. Whatever else the line holds is
    // dropped by skip_line.
    if (column.kind.is(TokenTag::Ident) || column.kind.is(TokenTag::Int)) {
        body.column = boxed(parse_expression_default(parser, sink));
    }
    skip_line(parser);
    return statement_of(std::move(body));
}

DirectiveResult read_file(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    DebugFileBody body;
    // Two forms are read: a file name alone, or a number and then the name, as in `1 "a.s"`.
    if (!current_token(parser).kind.is(TokenTag::Str)) {
        body.file_number = boxed(parse_expression_default(parser, sink));
        skip_comma(parser);
        if (!current_token(parser).kind.is(TokenTag::Str)) {
            // A number with no string after it yields no body; the rest of the line is just
            // consumed.
            return consume_line(parser);
        }
    }
    // The text has to be taken before advance, while the string is still the current token.
    body.file_name = current_token(parser).kind.text();
    advance(parser);
    skip_line(parser);
    return statement_of(std::move(body));
}

DirectiveResult read_module(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    require_genst_v2(parser, sink, "MODULE", call.after);
    ModuleBody body;
    // The name is optional: with anything but an identifier here it stays empty, and the rest of
    // the line is dropped.
    if (current_token(parser).kind.is(TokenTag::Ident)) {
        body.name = current_token(parser).kind.text();
    }
    skip_line(parser);
    return statement_of(body);
}

DirectiveResult read_modul(Parser& parser, Diagnostics&, const DirectiveCall&) {
    const Token& token = current_token(parser);
    // Text in single quotes comes from the lexer as an integer token, so it is recognised by its
    // spelling in the source.
    const bool quoted = token.kind.is(TokenTag::Int) && is_quoted_string_token(parser) &&
                        token_text(parser, token).front() == '\'';
    // Without the Easy Rider syntax only a quoted operand marks this as the directive. A plain
    // name therefore counts only with that syntax on.
    if (parser.options.easyrider_syntax == 0 && !token.kind.is(TokenTag::Str) && !quoted) {
        return not_directive();
    }
    ModuleBody body;
    if (token.kind.is(TokenTag::Ident) || token.kind.is(TokenTag::Str)) {
        body.name = token.kind.text();
    } else if (quoted) {
        const std::string_view text = token_text(parser, token);
        // Cuts off both quotes: 'ABC' is 5 characters long, so 3 are taken from position 1. This
        // needs a closing quote, which the test for a quoted token has to ensure.
        body.name = text.substr(1, text.size() - 2);
    }
    skip_line(parser);
    return statement_of(body);
}

DirectiveResult read_undefmac(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    if (parser.options.rmac_syntax == 0 && parser.options.madmac_syntax == 0) {
        return not_directive();
    }
    UndefineMacrosBody body;
    // No operands are allowed and give an empty list. Otherwise one name is expected first and one
    // more after each comma.
    if (!at_line_end(parser)) {
        body.names.push_back(identifier_or_empty(parser, sink));
        while (skip_comma(parser)) {
            body.names.push_back(identifier_or_empty(parser, sink));
        }
    }
    return statement_of(std::move(body));
}

DirectiveResult read_goto(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    const ParseOptions& options = parser.options;
    if (options.rmac_syntax == 0 && options.madmac_syntax == 0 && options.genpc_syntax == 0) {
        return not_directive();
    }
    return statement_of(GotoBody{identifier_or_empty(parser, sink)});
}

DirectiveResult read_pic(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    const Token& token = current_token(parser);
    // Only `off` gives 0. The word `on` and any wrong operand both end in 1, the latter after a
    // report.
    if (token.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(token.kind.text(), "off")) {
        advance(parser);
        return statement_of(PicBody{0});
    }
    if (!(token.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(token.kind.text(), "on"))) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, token.start, token.end}, "expected 'on' or 'off' after pic");
    }
    // Steps over the word even when it was wrong, so that it is not reported a second time as
    // leftover text. Other tokens are left where they are.
    if (token.kind.is(TokenTag::Ident)) {
        advance(parser);
    }
    return statement_of(PicBody{1});
}

DirectiveResult read_relocation(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    if (parser.options.genpc_syntax == 0) {
        return not_directive();
    }
    const Token& token = current_token(parser);
    // Only the syntax is checked. Whether the word is on or off makes no difference here, and the
    // line is consumed in both cases.
    const bool on_off = token.kind.is(TokenTag::Ident) &&
                        (equal_ignoring_ascii_case(token.kind.text(), "on") ||
                         equal_ignoring_ascii_case(token.kind.text(), "off"));
    if (!on_off) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, token.start, token.end}, "expected ON or OFF after RELOCATION");
    }
    return consume_line(parser);
}

DirectiveResult read_default(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    const Token& token = current_token(parser);
    if (parser.options.genpc_syntax == 0) {
        // Outside this dialect a number after the word is enough to take the line as a directive
        // without effect. With anything else the word is left free, for example for a macro.
        return token.kind.is(TokenTag::Int) ? consume_line(parser) : not_directive();
    }
    const bool size_word = token.kind.is(TokenTag::Ident) &&
                           (equal_ignoring_ascii_case(token.kind.text(), "byte") ||
                            equal_ignoring_ascii_case(token.kind.text(), "word"));
    if (!size_word) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, token.start, token.end}, "expected BYTE or WORD after DEFAULT");
    }
    return consume_line(parser);
}

DirectiveResult read_assert(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    // With the GNU syntax the line is consumed unread, so its conditions are not evaluated.
    if (parser.options.gas_syntax != 0) {
        return consume_line(parser);
    }
    AssertBody body;
    body.conditions.push_back(parse_expression_default(parser, sink));
    while (skip_comma(parser)) {
        // A string after a comma is the message. It ends the list and is not kept; text after it
        // is left for the end of the statement.
        if (current_token(parser).kind.is(TokenTag::Str)) {
            advance(parser);
            break;
        }
        body.conditions.push_back(parse_expression_default(parser, sink));
    }
    return statement_of(std::move(body));
}

namespace {

DirectiveResult user_error(Parser& parser, const DirectiveCall& call) {
    // Shared by FAIL and ERROR. The message is optional and stays empty if no string follows, and
    // the dotted flag records which spelling was used.
    UserErrorBody body;
    body.dotted = call.name.dotted ? 1 : 0;
    if (current_token(parser).kind.is(TokenTag::Str)) {
        body.message = current_token(parser).kind.text();
        advance(parser);
    }
    return statement_of(body);
}

} // namespace

DirectiveResult read_fail(Parser& parser, Diagnostics&, const DirectiveCall& call) {
    // A macro of this name takes precedence, but not when a string follows or the word is dotted:
    // both mark the directive.
    if (is_known_macro(parser, call.name) && !current_token(parser).kind.is(TokenTag::Str) &&
        !call.name.dotted) {
        return not_directive();
    }
    return user_error(parser, call);
}

DirectiveResult read_error(Parser& parser, Diagnostics&, const DirectiveCall& call) {
    // Stricter than read_fail: a string or the leading dot is required in any case, whether or not
    // a macro of that name exists.
    if (!current_token(parser).kind.is(TokenTag::Str) && !call.name.dotted) {
        return not_directive();
    }
    return user_error(parser, call);
}

DirectiveResult read_comment(Parser& parser, Diagnostics&, const DirectiveCall&) {
    if (parser.options.gstasm_syntax == 0) {
        return consume_line(parser);
    }
    ObjectCommentBody body;
    while (current_token(parser).kind.is(TokenTag::Ident)) {
        // Words are joined with one space whatever the spacing in the source, and the first token
        // that is not an identifier ends the text. The test keeps a space from being put in front
        // of the first word.
        if (!body.text.empty()) {
            body.text += ' ';
        }
        body.text += current_token(parser).kind.text();
        advance(parser);
    }
    skip_line(parser);
    return statement_of(std::move(body));
}

DirectiveResult read_machine(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    require_genst_v3(parser, sink, "MACHINE", call.after);
    const Token& operand = current_token(parser);
    // Only a numeric operand in combination with this era is refused; in both cases the line is
    // consumed and no body is made.
    if (operand.kind.is(TokenTag::Int) && parser.options.genst_era == 2) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, operand.start, operand.end}, "wrong processor");
    }
    return consume_line(parser);
}

DirectiveResult read_rem(Parser& parser, Diagnostics& sink, const DirectiveCall&) {
    // Deals with what remains on the opening line first, so that the loop below always starts
    // looking at the beginning of a line.
    finish_statement(parser, sink);
    for (;;) {
        // Blank lines are skipped here, so a line end seen below can no longer be a newline and
        // means that the input is used up. A block without EREM therefore runs to the end of the
        // input.
        while (current_token(parser).kind.is(TokenTag::Newline)) {
            advance(parser);
        }
        const Token& first = current_token(parser);
        if (ends_line(first)) {
            break;
        }
        if (identifier_is(first, "EREM")) {
            // Only the word itself is passed. The rest of its line is left for the caller.
            advance(parser);
            break;
        }
        if (first.kind.is(TokenTag::Dot) && identifier_is(peek_token(parser, 1), "EREM")) {
            advance(parser);
            advance(parser);
            break;
        }
        skip_line(parser);
        // skip_line stops in front of the newline. If none is there, the last line had no line end
        // and the loop has to stop.
        if (!current_token(parser).kind.is(TokenTag::Newline)) {
            break;
        }
        advance(parser);
    }
    return no_statement();
}

DirectiveResult read_local(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // Only the dotted word with the GNU syntax declares symbols. All other spellings are about
    // label scopes.
    if (parser.options.gas_syntax != 0 && call.name.dotted) {
        return statement_of(LocalSymbolsBody{read_symbol_list(parser, sink)});
    }
    LocalScopeNamesBody body{read_scope_names(parser)};
    // Without names the directive opens a new scope at once, but only where it really takes
    // effect: not in a macro template and not in a body that never runs.
    if (body.names.empty() && !call.in_macro_body && parser.dead_depth == 0) {
        if (parser.uncertain_depth > 0) {
            // Whether the new scope begins is unknown, so the current one is kept and only marked
            // as uncertain.
            parser.scope_uncertain = true;
        } else {
            // Counted up first, so the first generated name is `..local_scope_1` and no two scopes
            // share a name.
            ++parser.local_scope_counter;
            // generated_scope_names keeps the string, and both scope fields are set from that
            // stored copy instead of from a temporary.
            const std::string& scope = parser.generated_scope_names.emplace_back(
                fmt::format("..local_scope_{}", parser.local_scope_counter));
            parser.label_scope = scope;
            parser.last_global_label = scope;
            parser.scope_uncertain = false;
        }
    }
    return statement_of(std::move(body));
}

DirectiveResult read_stack_movem(Parser& parser, Diagnostics& sink, const DirectiveCall& call) {
    // A size suffix or a macro of the same name means the word is not this directive.
    if (call.name.size || is_known_macro(parser, call.name)) {
        return not_directive();
    }
    // arg: 0 PUSH, 1 POP, 2 PUSHALL, 3 POPALL.
    const bool pop = call.arg == 1 || call.arg == 3;
    std::uint16_t mask = 0x7FFF;  // D0-D7 and A0-A6
    if (call.arg < 2) {
        // Only PUSH and POP read a register list; without an operand it is empty. The ALL variants
        // keep the fixed mask, which leaves out A7 because it is the stack pointer being moved.
        mask = at_line_end(parser) ? 0 : parse_register_mask_operand(parser, sink);
    }
    // The operands are made up here and do not stand in the source, so they all carry the position
    // call.after.
    Operand list = Operand::make(RegisterListOperand{mask}, call.after);
    std::vector<Operand> operands;
    operands.reserve(2);
    // The order of the operands sets the direction: POP becomes `movem.l (a7)+,list` and PUSH
    // becomes `movem.l list,-(a7)`.
    if (pop) {
        operands.push_back(Operand::make(PostIncrementOperand{7}, call.after));
        operands.push_back(std::move(list));
    } else {
        operands.push_back(std::move(list));
        operands.push_back(Operand::make(PreDecrementOperand{7}, call.after));
    }
    InstructionBody body;
    body.operands = std::move(operands);
    body.mnemonic = "movem";
    body.set_size(OpSize::Long);
    return statement_of(std::move(body));
}

DirectiveResult read_named_definition(Parser& parser, Diagnostics& sink, const OperationName& name,
                                      bool in_macro_body) {
    // The name has been read and the cursor is on the word after it, as in `name EQU value`. Every
    // refusal below comes before the first advance, so the caller can go on reading the line as an
    // ordinary operation. Keep this order when adding a check.
    const Token& keyword = current_token(parser);
    if (!keyword.kind.is(TokenTag::Ident)) {
        return not_directive();
    }
    // Most lines reach here with an operand, not a definition word: that is
    // settled before the costlier checks of the name, most often by the
    // length and first letter alone.
    const std::string_view written = keyword.kind.text();
    const char initial = to_ascii_upper(written.empty() ? '\0' : written[0]);
    // The limits follow from the words below: EQU and SET have 3 letters, SETSTR has 6, and they
    // start with E, S or O. `d0` fails on its length, while `start` passes here and is refused by
    // the full comparison. A new word must fit this filter as well.
    if (written.size() < 3 || written.size() > 6 ||
        (initial != 'E' && initial != 'S' && initial != 'O')) {
        return not_directive();
    }
    const UpperName word = upper_name_32(written);
    if (word.view() != "EQU" && word.view() != "SET" && word.view() != "OPSYN" &&
        word.view() != "SETSTR" && word.view() != "EQUR") {
        return not_directive();
    }
    // For a dotted name the statement begins at the dot, and that is the position the column test
    // further down needs.
    const std::uint32_t start = name.dotted ? name.dot.start : name.token.start;
    // A branch mnemonic is normally an operation, with the word after it as its target. It is
    // taken as a name being defined only if the stricter check agrees.
    if (is_branch_word(name.keyword.view()) && !equate_keyword_follows(parser, start)) {
        return not_directive();
    }
    const std::string_view defined = name_with_dot(parser, name);
    if (word.view() == "EQU" || word.view() == "SET") {
        // Without a value the word is an operand: " dc.w set" uses a
        // symbol named set.
        if (ends_line(peek_token(parser, 1))) {
            return not_directive();
        }
        advance(parser);
        Expr value = parse_expression_default(parser, sink);
        if (word.view() == "EQU") {
            return statement_of(EquateBody{0, defined, std::move(value)});
        }
        return statement_of(AssignBody{defined, std::move(value)});
    }
    if (word.view() == "OPSYN") {
        // Passes the keyword. The helper then finds no comma in front of the existing name and
        // reads it directly.
        advance(parser);
        return opsyn(parser, sink, defined, in_macro_body);
    }
    if (word.view() == "SETSTR") {
        advance(parser);
        return string_definition(parser, sink, defined, in_macro_body);
    }
    // A name with a size suffix cannot be given to a register.
    if (word.view() != "EQUR" || split_size_suffix(name.written).size) {
        return not_directive();
    }
    // A register equate needs the name in column one, or a name that is
    // neither an instruction nor a directive.
    const bool known_word =
        is_instruction_mnemonic(name.keyword.view()) ||
        is_directive_word(parser.options, known_macro_names(parser), parser.opsyn_aliases,
                          name.keyword.view());
    // An indented ` move equr` is an instruction with an operand called equr, while the same word
    // in column one is a name. An unknown name such as `foo` may stand in any column.
    if (!at_column_one(parser, start) && known_word) {
        return not_directive();
    }
    advance(parser);
    const std::uint8_t code = read_equr_register(parser, sink);
    // The alias is set only where the line is certain to run. The statement is returned in any
    // case, with the name and the register code in its body.
    if (parser.dead_depth == 0 && parser.uncertain_depth == 0) {
        set_register_alias(parser, defined, code);
    }
    return statement_of(RegisterEquateBody{code, defined});
}

} // namespace asm_core::directive_rows
