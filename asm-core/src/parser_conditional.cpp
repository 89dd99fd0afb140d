/*
 * Reads block conditionals, brace conditionals and one-line conditionals into ConditionalBody
 * statements, keeping the statements of an arm even when its condition is proved false. Each
 * reader first asks for the truth of the condition, which counts as unknown inside a macro body.
 * An arm proved false is read with dead_depth raised, and an undecided one outside a macro body
 * has the parser's knowledge saved before it, so that a later arm can start from the same state.
 * The block reader goes through its arms in one loop and at the end folds ELSEIF arms into nested
 * else-arms. The depth and dead counters are raised and lowered in pairs, early returns included.
 */
#include "asm-core/src/parser_conditional.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "asm-core/src/keywords.hpp"
#include "asm-core/src/parser_blocks.hpp"
#include "asm-core/src/parser_body.hpp"
#include "asm-core/src/parser_body_utils.hpp"
#include "asm-core/src/parser_expr.hpp"
#include "asm-core/src/parser_framing.hpp"
#include "asm-core/src/parser_head.hpp"
#include "asm-core/src/parser_knowledge.hpp"
#include "asm-core/src/parser_static_eval.hpp"
#include "asm-core/src/parser_target_directives.hpp"

namespace asm_core {

namespace {

// HighWord and LowByte tokens are read as greater-than and less-than here, because they stand
// between two expressions. An empty answer means that no comparison follows, and the cursor has
// not moved.
std::optional<ConditionTag> comparison_tag(const Token& token) noexcept {
    switch (token.kind.tag()) {
    case TokenTag::Equal: return ConditionTag::Eq;
    case TokenTag::HighWord: return ConditionTag::Gt;
    case TokenTag::LowByte: return ConditionTag::Lt;
    case TokenTag::Ge: return ConditionTag::Ge;
    case TokenTag::Le: return ConditionTag::Le;
    default: return std::nullopt;
    }
}

enum class BlockWord : std::uint8_t { None, Else, ElseIf, EndIf };

// The keyword at the cursor ('.' and a word, or a word) unless a ':' after
// it makes it a label; and how many tokens it spans.
struct BlockWordAt {
    BlockWord word = BlockWord::None;
    std::size_t tokens = 0;
    Token first;
};

// Only peeks, so the caller decides whether to pass the keyword. For ".else" the offset is 1 and
// tokens becomes 2; for "else" tokens is 1. An ordinary word also sets tokens, so callers test
// `word` first.
BlockWordAt block_word_at_cursor(const Parser& parser) {
    BlockWordAt found;
    found.first = current_token(parser);
    const std::size_t offset = found.first.kind.is(TokenTag::Dot) ? 1 : 0;
    const Token& word = peek_token(parser, offset);
    if (!word.kind.is(TokenTag::Ident) || peek_token(parser, offset + 1).kind.is(TokenTag::Colon)) {
        return found;
    }
    const UpperName upper = upper_name_32(word.kind.text());
    const std::string_view text = upper.view();
    if (text == "ENDC" || text == "ENDIF") {
        found.word = BlockWord::EndIf;
    } else if (text == "ELSE" || text == "ELSEC") {
        found.word = BlockWord::Else;
    } else if (text == "ELSEIF" || text == "ELIF") {
        found.word = BlockWord::ElseIf;
    }
    found.tokens = offset + 1;
    return found;
}

// An ELSEIF arm waits here until the block has ended, since it can only be nested once the arms
// after it are complete.
struct ElseIfArm {
    Expr condition;
    StatementList statements;
    Diagnostics sink;
};

// The labels in front of a block keyword, read into the current arm as
// one statement, and recorded as the framing records any line's labels.
std::optional<Statement> leading_labels(Parser& parser, Diagnostics& arm_sink, bool in_macro_body,
                                        std::size_t keyword_position) {
    const Token first = current_token(parser);
    Label head = parse_label(parser, arm_sink);
    if (!head.present()) {
        return std::nullopt;
    }
    // The statement takes its span from the first token alone; further labels up to the keyword
    // are added without widening it.
    Statement statement(make_body(LeadingLabelsBody{}), head, first.start, first.end);
    while (parser.cursor < keyword_position) {
        Label label = parse_label(parser, arm_sink);
        if (!label.present()) {
            break;
        }
        statement.add_extra_label(label);
    }
    // Labels of a macro body or a dead arm stay in the statement but are not recorded as
    // definitions, so later lines are not read as if they existed.
    if (in_macro_body || parser.dead_depth > 0) {
        return statement;
    }
    auto note = [&](const Label& label, bool is_code) {
        if (parser.uncertain_depth > 0) {
            note_uncertain_label_definition(parser, label.text, label.local != 0, is_code);
        } else {
            note_label_definition(parser, label.text, label.local != 0, is_code);
        }
    };
    note(statement.head(), true);
    for (const Label& label : statement.labels()) {
        note(label, false);
    }
    return statement;
}

} // namespace

// A lone expression is true when it is not zero. A comparison becomes one difference tested
// against zero: `5 < 7` turns into 5 - 7 with the tag Lt, and -2 is below zero, so it holds.
Condition read_comparison_condition(Parser& parser, Diagnostics& sink) {
    Expr first = parse_expression_default(parser, sink);
    const std::optional<ConditionTag> comparison = comparison_tag(current_token(parser));
    if (!comparison) {
        return Condition::value(ConditionTag::Ne, std::move(first));
    }
    advance(parser);
    Expr second = parse_expression_default(parser, sink);
    return Condition::value(*comparison, make_difference(std::move(first), std::move(second)));
}

// The arms read the condition by reference, so it may be moved into the body only after they have
// returned.
StatementBody parse_conditional(Parser& parser, Condition condition, Diagnostics& sink,
                                bool in_macro_body, ExprSpan opening) {
    skip_line(parser);
    ConditionalArms arms = parse_conditional_arms(parser, condition, sink, in_macro_body, opening);
    return make_body(ConditionalBody{{std::move(condition), std::move(arms)}});
}

// Reads lines into the current arm until the keyword that ends the block, which is passed over, or
// until the end of the text.
ConditionalArms parse_conditional_arms(Parser& parser, const Condition& condition,
                                       Diagnostics& sink, bool in_macro_body, ExprSpan opening) {
    ++parser.conditional_depth;
    // The count is taken back before this early return, so the caller finds the depth it had; the
    // arms come back empty.
    if (parser.conditional_depth > conditional_depth_limit) {
        report_conditional_depth(parser, sink);
        --parser.conditional_depth;
        return {};
    }

    // The knowledge before the block is kept only once an arm is undecided:
    // an arm proved false records nothing, and after a true arm every later
    // arm is false, so without an undecided arm the knowledge at the end is
    // already right.
    std::optional<KnowledgeSnapshot> snapshot;
    std::optional<ArmResult> certain_arm;
    MacroNameUnion macro_names;

    // Inside a macro body no condition is evaluated: each arm counts as undecided, and no snapshot
    // is taken either.
    StaticTruth truth =
        in_macro_body ? StaticTruth::Unknown : condition_truth(parser, condition, sink);
    bool later_arms_dead = false;
    // Once a condition is undecided, no later arm can be certain to run, even if its own condition
    // is true.
    bool unknown_seen = truth == StaticTruth::Unknown;
    bool condition_true = truth == StaticTruth::True;
    bool arm_dead = false;
    auto enter_arm = [&] {
        if (truth == StaticTruth::False) {
            ++parser.dead_depth;
            arm_dead = true;
        } else if (truth == StaticTruth::Unknown && !in_macro_body && !snapshot) {
            snapshot.emplace(parser);
        }
    };
    // The flag makes this undo exactly what enter_arm did, so it can be called at the end of an
    // arm without knowing whether the arm was dead.
    auto leave_arm = [&] {
        if (arm_dead) {
            --parser.dead_depth;
            arm_dead = false;
        }
    };
    auto close_arm = [&] {
        if (!later_arms_dead && truth != StaticTruth::False && snapshot) {
            close_arm_knowledge(parser, *snapshot, truth, certain_arm, macro_names);
        }
    };
    // ELSE and ELSEIF: the arm closes, and the next starts from the
    // knowledge before the block.
    auto switch_arm = [&] {
        leave_arm();
        close_arm();
        // This comes after close_arm, which skips its work once later_arms_dead is set. With an
        // undecided IF followed by `ELSEIF 1`, the second arm is Unknown but condition_true is
        // set: its knowledge must still be merged, while the ELSE after it becomes False.
        later_arms_dead = later_arms_dead || truth == StaticTruth::True || condition_true;
        if (snapshot) {
            restore_knowledge(parser, *snapshot);
        }
    };

    ConditionalArms arms;
    // Messages from an arm's statements are kept with that arm instead of going to the caller's
    // sink.
    Diagnostics then_sink = new_diagnostics(sink.levels);
    Diagnostics else_sink = new_diagnostics(sink.levels);
    std::vector<ElseIfArm> else_ifs;
    enum class Current : std::uint8_t { Then, ElseIf, Else } current = Current::Then;
    // The list is looked up at each use, because adding to else_ifs may move its elements and
    // leave an older reference dangling.
    auto arm_list = [&]() -> StatementList& {
        switch (current) {
        case Current::Then: return arms.then_statements;
        case Current::ElseIf: return else_ifs.back().statements;
        case Current::Else: break;
        }
        return arms.else_statements;
    };
    auto arm_sink = [&]() -> Diagnostics& {
        switch (current) {
        case Current::Then: return then_sink;
        case Current::ElseIf: return else_ifs.back().sink;
        case Current::Else: break;
        }
        return else_sink;
    };

    enter_arm();
    for (;;) {
        skip_newlines(parser);
        // A block still open at the end of the text is noted with the span of its opening, and the
        // arms read so far are returned.
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            note_open_block(parser, OpenBlockKind::Conditional, opening);
            leave_arm();
            break;
        }
        const ConditionalKeywordAt keyword = find_conditional_keyword(parser);
        if (keyword.keyword && parser.cursor < keyword.position) {
            // The label field in front of the keyword belongs to the arm
            // that the keyword closes.
            while (parser.cursor < keyword.position) {
                const std::size_t before = parser.cursor;
                if (current_token(parser).kind.is(TokenTag::NumericLabelDef)) {
                    parse_statement_into(parser, arm_sink(), in_macro_body, arm_list());
                } else if (auto labels =
                               leading_labels(parser, arm_sink(), in_macro_body, keyword.position)) {
                    arm_list().push_back(std::move(*labels));
                }
                // If neither reading moved the cursor, another round would do the same forever.
                if (parser.cursor == before) {
                    break;
                }
            }
        }
        const BlockWordAt word = block_word_at_cursor(parser);
        if (word.word == BlockWord::None) {
            const std::size_t before = parser.cursor;
            // A token that no statement reader takes is passed over, so that the loop gets on.
            if (!parse_statement_into(parser, arm_sink(), in_macro_body, arm_list()) &&
                parser.cursor == before) {
                advance(parser);
            }
            continue;
        }
        if (word.word == BlockWord::EndIf) {
            for (std::size_t i = 0; i < word.tokens; ++i) {
                advance(parser);
            }
            leave_arm();
            break;
        }
        // The switch comes before the new condition is read, so an ELSEIF after an undecided arm
        // is evaluated with the knowledge from before the block, not with what that arm defined.
        switch_arm();
        // Copied before the cursor moves, since peeking counts from the cursor. For ".ELSEIF" this
        // is the token at offset 1, past the dot.
        const Token keyword_token = peek_token(parser, word.tokens - 1);
        for (std::size_t i = 0; i < word.tokens; ++i) {
            advance(parser);
        }
        const bool else_if = word.word == BlockWord::ElseIf && !at_line_end(parser);
        // Only the spelling ELSEIF asks for this check; ELIF passes without it.
        if (word.word == BlockWord::ElseIf &&
            equal_ignoring_ascii_case(keyword_token.kind.text(), "ELSEIF")) {
            require_genst_v2(parser, sink, "ELSEIF", {word.first.start, word.first.end});
        }
        if (!else_if) {
            // ELSE, or ELSEIF without a condition. The rest of the line is
            // the else-arm's first statement.
            truth = later_arms_dead ? StaticTruth::False
                    : unknown_seen  ? StaticTruth::Unknown
                                    : StaticTruth::True;
            condition_true = false;
            current = Current::Else;
            enter_arm();
            continue;
        }
        Expr expr = parse_expression_default(parser, sink);
        finish_statement(parser, sink);
        condition_true = false;
        // After an arm that is certain to take the block, the condition is parsed but not
        // evaluated.
        if (later_arms_dead) {
            truth = StaticTruth::False;
        } else if (in_macro_body) {
            truth = StaticTruth::Unknown;
        } else if (const auto value = evaluate_statically(parser, expr, nullptr, then_sink)) {
            // A zero value makes the arm False whatever came before. A non-zero value makes it
            // True only if no earlier condition was undecided, but in both cases it rules out the
            // arms that follow.
            condition_true = *value != 0;
            truth = *value == 0   ? StaticTruth::False
                    : unknown_seen ? StaticTruth::Unknown
                                   : StaticTruth::True;
        } else {
            truth = StaticTruth::Unknown;
            unknown_seen = true;
        }
        // The arm must be in the list before `current` names it, because arm_list and arm_sink
        // then use the last element.
        else_ifs.push_back({std::move(expr), {}, new_diagnostics(sink.levels)});
        current = Current::ElseIf;
        enter_arm();
    }

    // The last arm has no keyword that switches away from it, so it is closed here, before the
    // results of the arms are settled.
    close_arm();
    if (snapshot) {
        settle_knowledge(parser, *snapshot, certain_arm, macro_names);
    }

    arms.then_diagnostics = std::move(then_sink.records);
    arms.else_diagnostics = std::move(else_sink.records);
    // ELSEIF arms, last first, become conditionals nested in the else-arm.
    for (auto arm = else_ifs.rbegin(); arm != else_ifs.rend(); ++arm) {
        // With IF a, ELSEIF b, ELSEIF c and ELSE, the c conditional first takes the ELSE
        // statements; then b takes the c conditional as its else-arm, and b ends up in the
        // else-arm of a.
        ConditionalArms nested;
        nested.then_statements = std::move(arm->statements);
        nested.then_diagnostics = std::move(arm->sink.records);
        nested.else_statements = std::move(arms.else_statements);
        nested.else_diagnostics = std::move(arms.else_diagnostics);
        StatementBody body = make_body(ConditionalBody{
            {Condition::value(ConditionTag::Ne, std::move(arm->condition)), std::move(nested)}});
        // The list was moved from above, so a fresh one takes the nested conditional as its only
        // statement, with no label and a span of 0 to 0.
        arms.else_statements = StatementList{};
        arms.else_statements.emplace_back(std::move(body), Label{}, 0, 0);
        arms.else_diagnostics = {};
    }
    --parser.conditional_depth;
    return arms;
}

StatementBody parse_brace_conditional(Parser& parser, Condition condition, Diagnostics& sink,
                                      bool in_macro_body) {
    ++parser.conditional_depth;
    if (parser.conditional_depth > conditional_depth_limit) {
        report_conditional_depth(parser, sink);
        --parser.conditional_depth;
        return make_body(MacroCallBody{});
    }
    // Passes over whatever stands before the brace on this line; if the line ends first, it is
    // finished before the block is read.
    auto to_open_brace = [&] {
        while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::LBrace)) {
            advance(parser);
        }
        if (at_line_end(parser)) {
            finish_statement(parser, sink);
        }
    };
    to_open_brace();
    // Decided before the body is read, so nothing the body defines can change the answer.
    const StaticTruth truth =
        in_macro_body ? StaticTruth::Unknown : condition_truth(parser, condition, sink);
    // Only an undecided condition needs the knowledge from before the
    // block: a false body records nothing.
    std::optional<BraceKnowledge> before;
    if (!in_macro_body && truth == StaticTruth::Unknown) {
        before = take_brace_knowledge(parser);
    }
    const bool then_dead = truth == StaticTruth::False;
    parser.dead_depth += then_dead ? 1 : 0;
    StatementList then_statements = parse_brace_block(parser, sink, in_macro_body).statements;
    parser.dead_depth -= then_dead ? 1 : 0;

    StatementList else_statements;
    // Newlines are only peeked over: without an ELSE behind them they remain for the caller.
    std::size_t ahead = 0;
    while (peek_token(parser, ahead).kind.is(TokenTag::Newline)) {
        ++ahead;
    }
    const Token& word = peek_token(parser, ahead);
    if (word.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(word.kind.text(), "ELSE")) {
        // An undecided else-body starts from the knowledge before the block, not from what the
        // then-body left.
        if (before) {
            restore_brace_knowledge(parser, *before);
        }
        skip_newlines(parser);
        advance(parser);
        to_open_brace();
        const bool else_dead = truth == StaticTruth::True;
        parser.dead_depth += else_dead ? 1 : 0;
        else_statements = parse_brace_block(parser, sink, in_macro_body).statements;
        parser.dead_depth -= else_dead ? 1 : 0;
    }
    // Undecided: the knowledge stays as the last body left it.
    --parser.conditional_depth;
    ConditionalArms arms;
    arms.then_statements = std::move(then_statements);
    arms.else_statements = std::move(else_statements);
    return make_body(ConditionalBody{{std::move(condition), std::move(arms)}});
}

// The conditional holds at most one statement, read from the same line after the condition and an
// optional comma. None is returned only when the nesting is refused, and the line is then skipped.
std::optional<StatementBody> parse_iif(Parser& parser, Diagnostics& sink, bool in_macro_body,
                                       ExprSpan directive) {
    BlockDepthGuard depth(parser, sink, directive);
    if (!depth.entered()) {
        skip_line(parser);
        return std::nullopt;
    }
    Condition condition = read_comparison_condition(parser, sink);
    skip_comma(parser);
    StaticTruth truth = StaticTruth::Unknown;
    std::optional<KnowledgeSnapshot> snapshot;
    if (!in_macro_body) {
        truth = condition_truth(parser, condition, sink);
        if (truth == StaticTruth::Unknown) {
            snapshot.emplace(parser);
        }
    }
    const bool dead = truth == StaticTruth::False;
    parser.dead_depth += dead ? 1 : 0;
    const Token first = current_token(parser);
    std::optional<StatementBody> inner = parse_statement_body(parser, sink, in_macro_body);
    const Token after = current_token(parser);
    parser.dead_depth -= dead ? 1 : 0;
    // The arm may or may not run, so the parser goes back to the snapshot after closing it. No
    // other arm follows, so the two collected results are dropped.
    if (snapshot) {
        std::optional<ArmResult> unused;
        MacroNameUnion macro_names;
        close_arm_knowledge(parser, *snapshot, StaticTruth::Unknown, unused, macro_names);
        restore_knowledge(parser, *snapshot);
    }
    // A string or register alias left pending by the statement may affect the next line only if
    // the statement is certain to run.
    if (truth != StaticTruth::True) {
        parser.pending_string.reset();
        parser.register_alias_pending = false;
    }
    ConditionalArms arms;
    // The span covers both the first token and the one where reading stopped. If no statement was
    // read, the conditional is still returned, with an empty arm.
    if (inner) {
        arms.then_statements.emplace_back(std::move(*inner), Label{},
                                          std::min(first.start, after.start),
                                          std::max(first.end, after.end));
    }
    return make_body(ConditionalBody{{std::move(condition), std::move(arms)}});
}

} // namespace asm_core
