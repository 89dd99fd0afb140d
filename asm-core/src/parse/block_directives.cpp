/*
 * Reads the directives that open or close blocks: conditionals, repeats, loops and macro
 * definitions. parse_block_directive first looks for a name followed by MACRO, then finds the word
 * in a sorted table and calls that row's reader with the details of the use. A reader moves the
 * shared parser cursor past its operands and usually its body, and answers with a statement, with
 * no statement, or with word that the directive is not its own. While repeat bodies are read,
 * depth counters in the parser tell whether the code is dead or may run an unknown number of
 * times.
 */
#include "asm-core/src/parse/block_directives.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "asm-core/src/model/macro_table.hpp"
#include "asm-core/src/parse/blocks.hpp"
#include "asm-core/src/parse/body_utils.hpp"
#include "asm-core/src/parse/conditional.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/parse/target_directives.hpp"
#include "asm-core/src/parse/word_rows.hpp"

namespace asm_core {

namespace {

// One use of a block row: the name, its line up to the name (remembered
// when the tokens end inside the block), and the token after the name.
struct BlockCall {
    // Held by reference, so a BlockCall must not outlive the name it was made from.
    const OperationName& name;
    bool in_macro_body;
    ExprSpan opening;
    ExprSpan after;
};

using BlockReader = DirectiveResult (*)(Parser&, Diagnostics&, const BlockCall&);

DirectiveResult block_statement(StatementBody body) {
    return {DirectiveOutcome::Statement, std::move(body)};
}

// For a directive that was recognised but adds nothing to the statement list. This differs from
// not_block_directive, which disowns the word.
DirectiveResult no_block_statement() {
    return {DirectiveOutcome::NoStatement, {}};
}

// Readers return this before they move the cursor, so the caller still finds the tokens after the
// name untouched.
DirectiveResult not_block_directive() {
    return {};
}

// A dotted name starts at its dot, so reports and guards cover the dot as well.
ExprSpan name_span(const OperationName& name) noexcept {
    return {name.dotted ? name.dot.start : name.token.start, name.token.end};
}

bool is_devpac_dialect(const Parser& parser) noexcept {
    return parser.options.genst_era != 0xFF;
}

// Raises a depth counter while a body is read, and lowers it again.
class DepthRaise {
public:
    DepthRaise(std::uint32_t& counter, bool raise) : counter_(counter), raised_(raise) {
        counter_ += raised_ ? 1 : 0;
    }
    // Lowers the counter only if the constructor raised it, on whatever path the scope is left.
    ~DepthRaise() { counter_ -= raised_ ? 1 : 0; }
    // A copy would lower the counter a second time, hence no copying.
    DepthRaise(const DepthRaise&) = delete;
    DepthRaise& operator=(const DepthRaise&) = delete;

private:
    std::uint32_t& counter_;
    bool raised_;
};

// How a repeat count or loop condition is known at parse time: a body
// that never runs is dead, one that may run any number of times uncertain.
struct BodyCounters {
    bool dead = false;
    bool uncertain = false;
};

// `live_from` is the smallest count that runs the body. With 1, a count of 0 or -2 makes the body
// dead, 3 sets neither flag, and a count that cannot be evaluated yet makes it uncertain. Inside a
// macro body the count is not evaluated at all and the body is taken as uncertain.
BodyCounters repeat_counters(Parser& parser, Diagnostics& sink, const Expr& count,
                             bool in_macro_body, std::int64_t live_from) {
    if (in_macro_body) {
        return {false, true};
    }
    const std::optional<std::int64_t> value = evaluate_statically(parser, count, nullptr, sink);
    if (!value) {
        return {false, true};
    }
    return {*value < live_from, false};
}

// ----- Conditionals -----------------------------------------------------------

DirectiveResult conditional_of(Parser& parser, Diagnostics& sink, const BlockCall& call,
                               Condition condition) {
    return block_statement(
        parse_conditional(parser, std::move(condition), sink, call.in_macro_body, call.opening));
}

// Serves both IF and IFNE. The condition is read the same way in either syntax; the option then
// decides between a brace block and a block read by parse_conditional.
DirectiveResult read_if(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    Condition condition = read_comparison_condition(parser, sink);
    if (parser.options.genpc_syntax != 0) {
        return block_statement(
            parse_brace_conditional(parser, std::move(condition), sink, call.in_macro_body));
    }
    return conditional_of(parser, sink, call, std::move(condition));
}

// IFEQ, IFGT, IFGE, IFLT, IFLE by the condition tag in the row's argument.
DirectiveResult read_if_value(Parser& parser, Diagnostics& sink, const BlockCall& call,
                              ConditionTag tag) {
    Expr value = parse_expression_default(parser, sink);
    return conditional_of(parser, sink, call, Condition::value(tag, std::move(value)));
}

// A table row holds a bare function pointer with no room for a tag, so each condition tag gets a
// small wrapper of its own.
DirectiveResult read_ifeq(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_if_value(p, s, c, ConditionTag::Eq);
}
DirectiveResult read_ifgt(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_if_value(p, s, c, ConditionTag::Gt);
}
DirectiveResult read_ifge(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_if_value(p, s, c, ConditionTag::Ge);
}
DirectiveResult read_iflt(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_if_value(p, s, c, ConditionTag::Lt);
}
DirectiveResult read_ifle(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_if_value(p, s, c, ConditionTag::Le);
}

DirectiveResult read_ifdef(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    const std::string_view name = read_symbol_name(parser, sink);
    return conditional_of(parser, sink, call, Condition::name(ConditionTag::Defined, name));
}

DirectiveResult read_ifndef(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    const std::string_view name = read_symbol_name(parser, sink);
    return conditional_of(parser, sink, call, Condition::name(ConditionTag::NotDefined, name));
}

DirectiveResult read_ifmacro(Parser& parser, Diagnostics& sink, const BlockCall& call,
                             ConditionTag tag) {
    // A missing name becomes an empty one and the conditional is still read, so its body does not
    // spill out as separate statements.
    const std::string_view name = expect_identifier(parser, sink).value_or(std::string_view{});
    return conditional_of(parser, sink, call, Condition::name(tag, name));
}

DirectiveResult read_ifmacrod(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_ifmacro(p, s, c, ConditionTag::MacroDefined);
}
DirectiveResult read_ifmacrond(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_ifmacro(p, s, c, ConditionTag::MacroNotDefined);
}

DirectiveResult read_text_compare(Parser& parser, Diagnostics& sink, const BlockCall& call,
                                  ConditionTag tag) {
    // The outcome of this check is not looked at: the operands and the block are read either way.
    require_genst_v2(parser, sink, call.name.keyword.view(), name_span(call.name));
    const std::string_view first = read_condition_text(parser);
    skip_comma(parser);
    const std::string_view second = read_condition_text(parser);
    return conditional_of(parser, sink, call, Condition::texts(tag, first, second));
}

DirectiveResult read_ifc(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_text_compare(p, s, c, ConditionTag::StringsEqual);
}
DirectiveResult read_ifnc(Parser& p, Diagnostics& s, const BlockCall& c) {
    return read_text_compare(p, s, c, ConditionTag::StringsDiffer);
}

DirectiveResult read_ifb(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    const std::string_view text = read_condition_text(parser);
    return conditional_of(parser, sink, call, Condition::text(ConditionTag::Blank, text));
}

DirectiveResult read_ifnb(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    const std::string_view text = read_condition_text(parser);
    return conditional_of(parser, sink, call, Condition::text(ConditionTag::NotBlank, text));
}

// parse_iif reads the whole directive, condition and statement together, so no opening span is
// handed on. An empty answer from it means there is no statement to add.
DirectiveResult read_iif(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    if (auto body = parse_iif(parser, sink, call.in_macro_body, name_span(call.name))) {
        return block_statement(std::move(*body));
    }
    return no_block_statement();
}

// ELSE, ENDC and their kin outside a block, and ENDR outside a repeat.
DirectiveResult read_stray_block_end(Parser& parser, Diagnostics&, const BlockCall&) {
    // The line is passed over without a report, unlike an ENDM outside a macro.
    skip_line(parser);
    return no_block_statement();
}

DirectiveResult read_endm(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    // Inside a macro body the line is skipped silently; outside one it is reported first, at a
    // level that depends on the warning category.
    if (!call.in_macro_body) {
        const ExprSpan span = name_span(call.name);
        report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
               {parser.file_name, span.start, span.end}, "ENDM outside macro definition");
    }
    skip_line(parser);
    return no_block_statement();
}

// ----- Repeats and loops ------------------------------------------------------

DirectiveResult read_rept(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    // read_rep also comes through here, and its spelling is exempt from this check.
    if (call.name.keyword.view() == "REPT") {
        require_genst_v2(parser, sink, "REPT", call.after);
    }
    // The guard counts this block for as long as the function runs, body included. If it refuses
    // entry, the line is skipped and no body is read, so the lines that follow are left to the
    // caller.
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    Expr count = parse_expression_default(parser, sink);
    // A Newline right after the count is all the line's finish would pass;
    // the body's reading passes it, and may read the lines after it directly.
    if (!current_token(parser).kind.is(TokenTag::Newline)) {
        finish_statement(parser, sink);
    }
    // The count has to be judged before the body is read, because the counters must already be
    // raised while parse_repeat_body works. REPT 0 raises dead_depth by one, and REPT with an
    // unknown count raises uncertain_depth instead. Both fall back when the function returns.
    const BodyCounters counters = repeat_counters(parser, sink, count, call.in_macro_body, 1);
    DepthRaise dead(parser.dead_depth, counters.dead);
    DepthRaise uncertain(parser.uncertain_depth, counters.uncertain);
    StatementList body = parse_repeat_body(parser, sink, call.in_macro_body, call.opening);
    return block_statement(make_body(RepeatBody{std::move(count), std::move(body)}));
}

// REP only written with a dot; nothing after it gives no statement.
DirectiveResult read_rep(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    // Without the dot the word is given back unread, so it can still be taken as something else.
    if (!call.name.dotted) {
        return not_block_directive();
    }
    if (at_line_end(parser)) {
        return no_block_statement();
    }
    return read_rept(parser, sink, call);
}

// The GenPC REPEAT: an optional count and a brace body, then UNTIL and a
// condition when no count was given.
DirectiveResult read_brace_repeat(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    std::optional<Expr> count;
    // A brace or the end of the line directly after the name means that no count was given, which
    // later makes UNTIL compulsory.
    const Token& next = current_token(parser);
    if (!next.kind.is(TokenTag::LBrace) && !ends_line(next)) {
        count = parse_expression_default(parser, sink);
    }
    // Tokens between the count and the brace are passed over, so that the body reader starts at
    // the brace or at the line end.
    while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::LBrace)) {
        advance(parser);
    }
    // The brace may stand on a later line, so the current line is finished first.
    if (at_line_end(parser)) {
        finish_statement(parser, sink);
    }
    StatementList body;
    {
        // Without a count the number of runs hangs on the UNTIL condition, which has not been read
        // yet, so the body is uncertain.
        const BodyCounters counters =
            count ? repeat_counters(parser, sink, *count, call.in_macro_body, 1)
                  : BodyCounters{false, true};
        // The inner scope ends right after the body, so both counters are down again before the
        // UNTIL condition is read.
        DepthRaise dead(parser.dead_depth, counters.dead);
        DepthRaise uncertain(parser.uncertain_depth, counters.uncertain);
        body = parse_nested_brace_block(parser, sink, call.in_macro_body);
    }
    if (count) {
        return block_statement(make_body(RepeatBody{std::move(*count), std::move(body)}));
    }
    if (next_is_until(parser)) {
        // UNTIL may stand on a later line than the closing brace. The newlines are passed first,
        // then the word itself, which leaves the cursor at the condition.
        skip_newlines(parser);
        advance(parser);
        Expr condition = parse_expression_default(parser, sink);
        skip_line(parser, true);
        return block_statement(make_body(RepeatUntilBody{std::move(condition), std::move(body)}));
    }
    // The body has been consumed by now, but without its condition it is dropped and the directive
    // gives no statement.
    const ExprSpan span = current_span(parser);
    report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
           {parser.file_name, span.start, span.end}, "UNTIL expected after REPEAT { \u2026 }");
    // The lines after the body are left to be read as statements.
    std::size_t ahead = 0;
    // Looking ahead does not move the cursor. If nothing but newlines remains before the end of
    // the input, the UNTIL may simply not have arrived yet, so the parser is marked incomplete in
    // addition to the error.
    while (peek_token(parser, ahead).kind.is(TokenTag::Newline)) {
        ++ahead;
    }
    if (peek_token(parser, ahead).kind.is(TokenTag::Eof)) {
        parser.incomplete = true;
    }
    return no_block_statement();
}

// The same word is handled in three ways, depending on the options: as a brace block, as an
// unknown instruction that is reported and skipped, or as a body that runs on to an UNTIL line.
// The brace syntax is tested first and wins if both options are set.
DirectiveResult read_repeat(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    if (parser.options.genpc_syntax != 0) {
        return read_brace_repeat(parser, sink, call);
    }
    if (is_devpac_dialect(parser)) {
        report(sink, ReportLevel::Error, WarningCategory::SyntaxError,
               {parser.file_name, call.name.token.start, call.name.token.end},
               "instruction not recognised");
        skip_line(parser);
        return no_block_statement();
    }
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    finish_statement(parser, sink);
    // The expression that governs this loop comes after the body, so nothing is known about it
    // while the body is read.
    DepthRaise uncertain(parser.uncertain_depth, true);
    RepeatUntilStatements body =
        parse_repeat_until_body(parser, sink, call.in_macro_body, call.opening);
    // Kept as a repeat whose count is the UNTIL expression.
    return block_statement(
        make_body(RepeatBody{std::move(body.condition), std::move(body.statements)}));
}

DirectiveResult read_rpt(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    // The word belongs to the brace syntax alone; otherwise it is handed back with the cursor
    // unmoved.
    if (parser.options.genpc_syntax == 0) {
        return not_block_directive();
    }
    return read_brace_repeat(parser, sink, call);
}

// Like RPT, a directive of the brace syntax only. The condition comes before the body, so in
// contrast to REPEAT with UNTIL it can mark the body as dead.
DirectiveResult read_while(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    if (parser.options.genpc_syntax == 0) {
        return not_block_directive();
    }
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    Expr condition = parse_expression_default(parser, sink);
    // As in read_brace_repeat, leftover tokens are dropped and the opening brace may follow on a
    // later line.
    while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::LBrace)) {
        advance(parser);
    }
    if (at_line_end(parser)) {
        finish_statement(parser, sink);
    }
    // A condition known to be 0 never runs the body; one known true runs it
    // plainly as far as knowledge goes.
    BodyCounters counters{false, true};
    // Inside a macro body the condition is not evaluated and the counters keep their starting
    // value, uncertain.
    if (!call.in_macro_body) {
        if (const auto value = evaluate_statically(parser, condition, nullptr, sink)) {
            // Only 0 makes the body dead. A condition of -1 counts as true here, whereas a repeat
            // count of -1 means no run at all.
            counters = {*value == 0, false};
        }
    }
    StatementList body;
    {
        DepthRaise dead(parser.dead_depth, counters.dead);
        DepthRaise uncertain(parser.uncertain_depth, counters.uncertain);
        body = parse_nested_brace_block(parser, sink, call.in_macro_body);
    }
    return block_statement(make_body(WhileBody{std::move(condition), std::move(body)}));
}

// The whole header line is read before the body: the parameter name, an optional comma, then the
// values. A missing parameter name becomes an empty one and reading goes on.
DirectiveResult read_irp(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    require_genst_v3(parser, sink, "IRP", call.after);
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    const std::string_view parameter =
        expect_identifier(parser, sink).value_or(std::string_view{});
    skip_comma(parser);
    std::vector<std::string_view> values = split_irp_values(parser);
    finish_statement(parser, sink);
    // Outside a macro body an empty value list means that no pass takes place, so the body is
    // dead. Inside a macro body an empty list is not taken as final. The number of values is known
    // from the line, so uncertain_depth is left alone.
    DepthRaise dead(parser.dead_depth, !call.in_macro_body && values.empty());
    StatementList body = parse_repeat_body(parser, sink, call.in_macro_body, call.opening);
    return block_statement(make_body(IrpBody{parameter, std::move(values), std::move(body)}));
}

// Follows the same steps as read_irp, with a single text in place of the list of values.
DirectiveResult read_irpc(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    require_genst_v3(parser, sink, "IRPC", call.after);
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    const std::string_view parameter =
        expect_identifier(parser, sink).value_or(std::string_view{});
    skip_comma(parser);
    const std::string_view text = read_irpc_text(parser, sink);
    finish_statement(parser, sink);
    // An empty text gives no character to run the body for, so outside a macro body the body is
    // dead.
    DepthRaise dead(parser.dead_depth, !call.in_macro_body && text.empty());
    StatementList body = parse_repeat_body(parser, sink, call.in_macro_body, call.opening);
    return block_statement(make_body(IrpcBody{parameter, text, std::move(body)}));
}

// ----- Macro definitions ------------------------------------------------------

// The definition after its name is known; the cursor is after MACRO (and
// after the name when it followed MACRO).
DirectiveResult macro_definition(Parser& parser, Diagnostics& sink, const BlockCall& call,
                                 std::string_view macro_name, ExprSpan after_macro) {
    // Support is checked before the depth guard and before any parameter is read. On refusal the
    // line is skipped and the lines of the body are left to the caller.
    if (!check_macro_support(parser, sink, after_macro)) {
        skip_line(parser);
        return no_block_statement();
    }
    BlockDepthGuard depth(parser, sink, name_span(call.name));
    if (!depth.entered()) {
        skip_line(parser);
        return no_block_statement();
    }
    // The name is noted only after both checks have passed, so a refused definition leaves no
    // trace, and before the parameters and the body are read.
    note_macro_definition(parser, call.in_macro_body, macro_name);
    // The parameters stand on the MACRO line, so they have to be taken before parse_macro_body
    // moves on to the lines below.
    MacroParameters parameters = read_macro_parameters(parser);
    MacroDefinitionBody definition;
    definition.parameters = std::move(parameters.names);
    definition.defaults = std::move(parameters.defaults);
    definition.name = macro_name;
    definition.body = parse_macro_body(parser, sink, call.opening);
    return block_statement(make_body(std::move(definition)));
}

DirectiveResult read_macro(Parser& parser, Diagnostics& sink, const BlockCall& call) {
    // Taken before the name is consumed, so that the support check points at what directly follows
    // MACRO.
    const ExprSpan after_macro = current_span(parser);
    std::string_view macro_name;
    // A label on the statement names the macro, and an identifier after MACRO then stays unread,
    // to be seen by read_macro_parameters. Without a label that identifier is the name. With
    // neither, the name is empty and the definition is still read.
    if (parser.statement_label) {
        macro_name = *parser.statement_label;
    } else if (const Token& next = current_token(parser); next.kind.is(TokenTag::Ident)) {
        macro_name = next.kind.text();
        advance(parser);
    }
    return macro_definition(parser, sink, call, strip_size_suffix(macro_name), after_macro);
}

// Ties a directive's spelling to its reader. Several spellings may share a reader, as IFD and
// IFDEF do; one that needs to know which was used looks at the name in the BlockCall.
struct BlockRow {
    std::string_view name;  // keyword form
    BlockReader read;
};

// In ascending byte order of the names.
constexpr std::array block_rows = {
    BlockRow{"ELSE", read_stray_block_end},   BlockRow{"ELSEC", read_stray_block_end},
    BlockRow{"ENDC", read_stray_block_end},   BlockRow{"ENDIF", read_stray_block_end},
    BlockRow{"ENDM", read_endm},              BlockRow{"ENDR", read_stray_block_end},
    BlockRow{"IF", read_if},                  BlockRow{"IFB", read_ifb},
    BlockRow{"IFC", read_ifc},                BlockRow{"IFD", read_ifdef},
    BlockRow{"IFDEF", read_ifdef},            BlockRow{"IFEQ", read_ifeq},
    BlockRow{"IFGE", read_ifge},              BlockRow{"IFGT", read_ifgt},
    BlockRow{"IFLE", read_ifle},              BlockRow{"IFLT", read_iflt},
    BlockRow{"IFMACROD", read_ifmacrod},      BlockRow{"IFMACROND", read_ifmacrond},
    BlockRow{"IFNB", read_ifnb},              BlockRow{"IFNC", read_ifnc},
    BlockRow{"IFND", read_ifndef},            BlockRow{"IFNDEF", read_ifndef},
    BlockRow{"IFNE", read_if},                BlockRow{"IIF", read_iif},
    BlockRow{"IRP", read_irp},                BlockRow{"IRPC", read_irpc},
    BlockRow{"MACRO", read_macro},            BlockRow{"REP", read_rep},
    BlockRow{"REPEAT", read_repeat},          BlockRow{"REPT", read_rept},
    BlockRow{"RPT", read_rpt},                BlockRow{"WHILE", read_while},
};
// A row added out of order stops the build here, so the order that the table promises cannot be
// lost unnoticed.
static_assert(std::ranges::is_sorted(block_rows, {}, &BlockRow::name));
// In a sorted table equal names are neighbours, so comparing adjacent rows is enough to rule out
// duplicates.
static_assert(std::ranges::adjacent_find(block_rows, {}, &BlockRow::name) == block_rows.end());
constexpr std::string_view block_spelling(const BlockRow& row) noexcept {
    return row.name;
}
// Built at compile time from the rows. Lookups must pass the same table and spelling function
// along with it.
constexpr auto block_index = word_row_index(block_rows, block_spelling);

// `name MACRO`: a name in the operation field followed by the word MACRO.
bool names_a_macro(const Parser& parser, const OperationName& name) {
    const Token& next = current_token(parser);
    // MACRO is matched without regard to case, and nothing is consumed: the caller passes the word
    // after a positive answer.
    if (!next.kind.is(TokenTag::Ident) || !equal_ignoring_ascii_case(next.kind.text(), "MACRO")) {
        return false;
    }
    // A branch may have a label called MACRO as its target, so `bra macro` is not taken as a
    // definition unless equate_keyword_follows says otherwise.
    return !is_branch_word(name.keyword.view()) ||
           equate_keyword_follows(parser, name_span(name).start);
}

} // namespace

bool is_block_directive_word(std::string_view keyword) noexcept {
    return find_word_row(block_index, block_rows, block_spelling, keyword).has_value();
}

// Gives the same answer as the overload above, but uses the prefix key that the name supplies for
// the lookup.
bool is_block_directive_word(const UpperName& keyword) noexcept {
    return find_word_row_keyed(block_index, block_rows, block_spelling, keyword.view(),
                               keyword.prefix_key())
        .has_value();
}

DirectiveResult parse_block_directive(Parser& parser, Diagnostics& sink, const OperationName& name,
                                      bool in_macro_body) {
    // This test comes before the table, so a directive word in front of MACRO, as in `rept macro`,
    // defines a macro of that name and does not open a repeat.
    if (names_a_macro(parser, name)) {
        const ExprSpan opening = line_start_span(parser, name.token.end);
        // Moves past MACRO, so that both the call and the support check see the span of what
        // follows it.
        advance(parser);
        const BlockCall call{name, in_macro_body, opening, current_span(parser)};
        // The macro takes its name as it was written, less any size suffix, and not from the
        // keyword form used for table lookups.
        return macro_definition(parser, sink, call, strip_size_suffix(name.written),
                                current_span(parser));
    }
    const std::optional<std::size_t> row =
        find_word_row(block_index, block_rows, block_spelling, name.keyword.view());
    // Nothing has been consumed when the word is not in the table, so the caller can go on to try
    // other kinds of statement.
    if (!row) {
        return not_block_directive();
    }
    // The opening span is fixed before the reader runs, because by the time a body turns out to be
    // unfinished the cursor is far beyond this line.
    const ExprSpan opening = line_start_span(parser, name.token.end);
    const BlockCall call{name, in_macro_body, opening, current_span(parser)};
    return block_rows[*row].read(parser, sink, call);
}

} // namespace asm_core
