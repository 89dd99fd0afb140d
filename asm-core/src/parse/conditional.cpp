#include "asm-core/src/parse/conditional.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "asm-core/src/parse/block_directives.hpp"
#include "asm-core/src/parse/blocks.hpp"
#include "asm-core/src/parse/body.hpp"
#include "asm-core/src/parse/body_utils.hpp"
#include "asm-core/src/parse/expr.hpp"
#include "asm-core/src/parse/framing.hpp"
#include "asm-core/src/parse/head.hpp"
#include "asm-core/src/parse/keywords.hpp"
#include "asm-core/src/parse/knowledge.hpp"
#include "asm-core/src/parse/names.hpp"
#include "asm-core/src/parse/static_eval.hpp"
#include "asm-core/src/parse/target_directives.hpp"

namespace asm_core {

namespace {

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

// The block words the else-if scan counts.
enum class ScanWord : std::uint8_t { None, Opens, Closes, MacroOpens, MacroEnds };

ScanWord scan_word_of(const Token& token) {
    if (!token.kind.is(TokenTag::Ident)) {
        return ScanWord::None;
    }
    const UpperName upper = upper_name_32(token.kind.text());
    const std::string_view word = upper.view();
    if (word == "ENDC" || word == "ENDIF") return ScanWord::Closes;
    if (word == "ENDM") return ScanWord::MacroEnds;
    if (word == "MACRO") return ScanWord::MacroOpens;
    if (word.starts_with("IF") && is_block_directive_word(upper)) return ScanWord::Opens;
    return ScanWord::None;
}

bool is_else_word(const Token& token) {
    return token.kind.is(TokenTag::Ident) && (equal_ignoring_ascii_case(token.kind.text(), "ELSE") ||
                                              equal_ignoring_ascii_case(token.kind.text(), "ELSEC"));
}

// The block word of the line at the cursor: its first word, or the word
// after a label that starts in column one or ends in ':'. `ELSE IFxx`
// opens (as ELSE and a nested IF).
ScanWord line_scan_word(const Parser& parser) {
    // Offsets from the cursor; the ELSE forms look at the word after it.
    std::size_t k = 0;
    const auto word_at = [&]() -> const Token& {
        if (peek_token(parser, k).kind.is(TokenTag::Dot)) ++k;
        return peek_token(parser, k);
    };
    const auto after_else = [&] {
        return scan_word_of(peek_token(parser, k + 1)) == ScanWord::Opens ? ScanWord::Opens
                                                                          : ScanWord::None;
    };
    const Token& first = word_at();
    const ScanWord found = scan_word_of(first);
    if (found == ScanWord::None && is_else_word(first)) {
        return after_else();
    }
    if (found != ScanWord::None || !first.kind.is(TokenTag::Ident)) {
        return found;
    }
    const bool column_one = at_column_one(parser.source, current_token(parser).start);
    ++k;
    const bool colon = peek_token(parser, k).kind.is(TokenTag::Colon);
    if (!column_one && !colon) {
        // `name MACRO` names its macro in the operation field.
        return scan_word_of(peek_token(parser, k)) == ScanWord::MacroOpens ? ScanWord::MacroOpens
                                                                           : ScanWord::None;
    }
    while (peek_token(parser, k).kind.is(TokenTag::Colon)) ++k;
    const Token& second = word_at();
    if (is_else_word(second)) {
        return after_else();
    }
    return scan_word_of(second);
}

// Whether ELSE and a nested IF, read from the IF word at the cursor, would
// leave conditionals open where the macro body or the text ends: the ENDC
// words up to there are counted against the IFs open. Then the line is an
// else-if arm instead. Nested macro definitions are passed over whole. The
// cursor is left where it was.
bool else_if_leaves_open(Parser& parser, bool in_macro_body) {
    const std::size_t saved = parser.cursor;
    // The IFs open: all of a text's, the nested one included. In a macro
    // body only the block of the ELSE and the nested IF are counted (those
    // around it may lie outside the body): fewer IFs never take a source
    // that closes each one for a chain.
    std::uint64_t open = in_macro_body ? 2 : std::uint64_t{parser.conditional_depth} + 1;
    std::uint64_t macros = 0;
    bool left_open = false;
    skip_line(parser);
    for (;;) {
        skip_newlines(parser);
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            left_open = true;
            break;
        }
        const ScanWord word = line_scan_word(parser);
        if (word == ScanWord::Opens) {
            ++open;
        } else if (word == ScanWord::Closes && macros == 0 && --open == 0) {
            break;
        } else if (word == ScanWord::MacroOpens) {
            ++macros;
        } else if (word == ScanWord::MacroEnds && macros > 0) {
            --macros;
        } else if (word == ScanWord::MacroEnds && in_macro_body) {
            left_open = true;
            break;
        }
        skip_line(parser);
    }
    parser.cursor = saved;
    return left_open;
}

// ENDM (or .ENDM) at the cursor, not as a label.
bool macro_end_here(const Parser& parser) {
    const std::size_t offset = current_token(parser).kind.is(TokenTag::Dot) ? 1 : 0;
    const Token& word = peek_token(parser, offset);
    return word.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(word.kind.text(), "ENDM") &&
           !peek_token(parser, offset + 1).kind.is(TokenTag::Colon);
}

// The condition of the IF word at the cursor, read as that IF reads it;
// none for another word.
std::optional<Condition> read_if_word_condition(Parser& parser, Diagnostics& sink) {
    const UpperName upper = upper_name_32(current_token(parser).kind.text());
    const std::string_view word = upper.view();
    if (scan_word_of(current_token(parser)) != ScanWord::Opens) {
        return std::nullopt;
    }
    advance(parser);
    const auto value = [&](ConditionTag tag) {
        return Condition::value(tag, parse_expression_default(parser, sink));
    };
    const auto texts = [&](ConditionTag tag) {
        const std::string_view first = read_condition_text(parser);
        skip_comma(parser);
        return Condition::texts(tag, first, read_condition_text(parser));
    };
    if (word == "IF" || word == "IFNE") return read_comparison_condition(parser, sink);
    if (word == "IFEQ") return value(ConditionTag::Eq);
    if (word == "IFGT") return value(ConditionTag::Gt);
    if (word == "IFGE") return value(ConditionTag::Ge);
    if (word == "IFLT") return value(ConditionTag::Lt);
    if (word == "IFLE") return value(ConditionTag::Le);
    if (word == "IFD" || word == "IFDEF") {
        return Condition::name(ConditionTag::Defined, read_symbol_name(parser, sink));
    }
    if (word == "IFND" || word == "IFNDEF") {
        return Condition::name(ConditionTag::NotDefined, read_symbol_name(parser, sink));
    }
    if (word == "IFC") return texts(ConditionTag::StringsEqual);
    if (word == "IFNC") return texts(ConditionTag::StringsDiffer);
    if (word == "IFB") return Condition::text(ConditionTag::Blank, read_condition_text(parser));
    if (word == "IFNB") return Condition::text(ConditionTag::NotBlank, read_condition_text(parser));
    const ConditionTag tag =
        word == "IFMACROD" ? ConditionTag::MacroDefined : ConditionTag::MacroNotDefined;
    return Condition::name(tag, expect_identifier(parser, sink).value_or(std::string_view{}));
}

struct ElseIfArm {
    Condition condition;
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
    Statement statement(make_body(LeadingLabelsBody{}), head, first.start, first.end);
    while (parser.cursor < keyword_position) {
        Label label = parse_label(parser, arm_sink);
        if (!label.present()) {
            break;
        }
        statement.add_extra_label(label);
    }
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

StatementBody parse_conditional(Parser& parser, Condition condition, Diagnostics& sink,
                                bool in_macro_body, ExprSpan opening) {
    skip_line(parser);
    ConditionalArms arms = parse_conditional_arms(parser, condition, sink, in_macro_body, opening);
    return make_body(ConditionalBody{{std::move(condition), std::move(arms)}});
}

ConditionalArms parse_conditional_arms(Parser& parser, const Condition& condition,
                                       Diagnostics& sink, bool in_macro_body, ExprSpan opening) {
    ++parser.conditional_depth;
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

    StaticTruth truth =
        in_macro_body ? StaticTruth::Unknown : condition_truth(parser, condition, sink);
    bool later_arms_dead = false;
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
        later_arms_dead = later_arms_dead || truth == StaticTruth::True || condition_true;
        if (snapshot) {
            restore_knowledge(parser, *snapshot);
        }
    };

    ConditionalArms arms;
    Diagnostics then_sink = new_diagnostics(sink.levels);
    Diagnostics else_sink = new_diagnostics(sink.levels);
    std::vector<ElseIfArm> else_ifs;
    enum class Current : std::uint8_t { Then, ElseIf, Else } current = Current::Then;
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
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            note_open_block(parser, OpenBlockKind::Conditional, opening);
            leave_arm();
            break;
        }
        if (in_macro_body && macro_end_here(parser)) {
            // ENDM always ends the body: a block left open there ends too.
            report(sink, ReportLevel::ByCategory, WarningCategory::ParserHeuristic,
                   {parser.file_name, opening.start, opening.end},
                   "IF block not closed before ENDM; closed there");
            // The block's statement ends at the line end before ENDM, which
            // is left to the body.
            if (parser.cursor > 0 && parser.tokens[parser.cursor - 1].kind.is(TokenTag::Newline)) {
                --parser.cursor;
            }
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
                if (parser.cursor == before) {
                    break;
                }
            }
        }
        const BlockWordAt word = block_word_at_cursor(parser);
        if (word.word == BlockWord::None) {
            const std::size_t before = parser.cursor;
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
        switch_arm();
        const Token keyword_token = peek_token(parser, word.tokens - 1);
        for (std::size_t i = 0; i < word.tokens; ++i) {
            advance(parser);
        }
        const bool else_if = word.word == BlockWord::ElseIf && !at_line_end(parser);
        if (word.word == BlockWord::ElseIf &&
            equal_ignoring_ascii_case(keyword_token.kind.text(), "ELSEIF")) {
            require_genst_v2(parser, sink, "ELSEIF", {word.first.start, word.first.end});
        }
        // `ELSE IFxx` reads as ELSE with a nested IF wherever the source
        // closes each IF; where that would leave IFs open, it is an else-if
        // arm with that IF's condition, which this block's end word ends.
        std::optional<Condition> chained;
        if (!else_if && word.word == BlockWord::Else &&
            scan_word_of(current_token(parser)) == ScanWord::Opens &&
            else_if_leaves_open(parser, in_macro_body)) {
            chained = read_if_word_condition(parser, sink);
        }
        if (!else_if && !chained) {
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
        Condition arm_condition =
            chained ? std::move(*chained)
                    : Condition::value(ConditionTag::Ne, parse_expression_default(parser, sink));
        finish_statement(parser, sink);
        condition_true = false;
        StaticTruth arm_truth = StaticTruth::Unknown;
        if (later_arms_dead) {
            arm_truth = StaticTruth::False;
        } else if (in_macro_body) {
            arm_truth = StaticTruth::Unknown;
        } else if (chained) {
            arm_truth = condition_truth(parser, arm_condition, then_sink);
        } else if (const auto value =
                       evaluate_statically(parser, arm_condition.expr(), nullptr, then_sink)) {
            arm_truth = *value != 0 ? StaticTruth::True : StaticTruth::False;
        }
        if (later_arms_dead || in_macro_body) {
            truth = arm_truth;
        } else if (arm_truth == StaticTruth::Unknown) {
            truth = StaticTruth::Unknown;
            unknown_seen = true;
        } else {
            condition_true = arm_truth == StaticTruth::True;
            truth = !condition_true ? StaticTruth::False
                    : unknown_seen  ? StaticTruth::Unknown
                                    : StaticTruth::True;
        }
        else_ifs.push_back({std::move(arm_condition), {}, new_diagnostics(sink.levels)});
        current = Current::ElseIf;
        enter_arm();
    }

    close_arm();
    if (snapshot) {
        settle_knowledge(parser, *snapshot, certain_arm, macro_names);
    }

    arms.then_diagnostics = std::move(then_sink.records);
    arms.else_diagnostics = std::move(else_sink.records);
    // ELSEIF arms, last first, become conditionals nested in the else-arm.
    for (auto arm = else_ifs.rbegin(); arm != else_ifs.rend(); ++arm) {
        ConditionalArms nested;
        nested.then_statements = std::move(arm->statements);
        nested.then_diagnostics = std::move(arm->sink.records);
        nested.else_statements = std::move(arms.else_statements);
        nested.else_diagnostics = std::move(arms.else_diagnostics);
        StatementBody body = make_body(ConditionalBody{
            {std::move(arm->condition), std::move(nested)}});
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
    auto to_open_brace = [&] {
        while (!at_line_end(parser) && !current_token(parser).kind.is(TokenTag::LBrace)) {
            advance(parser);
        }
        if (at_line_end(parser)) {
            finish_statement(parser, sink);
        }
    };
    to_open_brace();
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
    std::size_t ahead = 0;
    while (peek_token(parser, ahead).kind.is(TokenTag::Newline)) {
        ++ahead;
    }
    const Token& word = peek_token(parser, ahead);
    if (word.kind.is(TokenTag::Ident) && equal_ignoring_ascii_case(word.kind.text(), "ELSE")) {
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
    if (snapshot) {
        std::optional<ArmResult> unused;
        MacroNameUnion macro_names;
        close_arm_knowledge(parser, *snapshot, StaticTruth::Unknown, unused, macro_names);
        restore_knowledge(parser, *snapshot);
    }
    if (truth != StaticTruth::True) {
        parser.pending_string.reset();
        parser.register_alias_pending = false;
    }
    ConditionalArms arms;
    if (inner) {
        arms.then_statements.emplace_back(std::move(*inner), Label{},
                                          std::min(first.start, after.start),
                                          std::max(first.end, after.end));
    }
    return make_body(ConditionalBody{{std::move(condition), std::move(arms)}});
}

} // namespace asm_core
