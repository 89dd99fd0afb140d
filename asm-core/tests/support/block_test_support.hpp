/*
 * Turns parsed statements into one line of text, so that a block test can compare a whole nested
 * structure with a single string. block_text and block_list_text call each other and so follow
 * blocks to any depth; conditions go through condition_text, and a kind that has no branch here
 * falls through to describe_statement. parse_keeping_parser lexes the text, calls parse_statement
 * until Eof and hands back the statements together with the parser that read them.
 */
#pragma once

// Helpers of the block tests: a printed form of statements that holds
// their nested lists ("If Ne(a) {x} else {y}"), a parse that keeps the
// parser for a look at its knowledge afterwards, and a diagnostic list as
// "severity category: message" lines.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/model/statement.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/tests/support/directive_test_support.hpp"
#include "asm-core/tests/support/parser_test_support.hpp"

namespace asm_core::testing_support {

// Comparisons print their expression, the other conditions their text: Ne on the symbol a gives
// "Ne(a)", StringsEqual on x and y gives "StringsEqual(x,y)".
inline std::string condition_text(const Condition& condition) {
    // Indexed by the number of the tag, so the names have to stand in the order of ConditionTag; a
    // tag added in the middle needs its name at the same place.
    constexpr std::string_view names[] = {"Defined",  "NotDefined",    "MacroDefined",
                                          "MacroNotDefined", "Eq", "Ne", "Gt", "Ge", "Lt", "Le",
                                          "StringsEqual", "StringsDiffer", "Blank", "NotBlank"};
    const auto tag = condition.tag();
    std::string text(names[static_cast<int>(tag)]);
    // The range test depends on Eq to Le being neighbours in the enumeration. Only these tags are
    // asked for an expression; the rest are read through first_text.
    if (tag >= ConditionTag::Eq && tag <= ConditionTag::Le) {
        return text + "(" + tree(condition.expr()) + ")";
    }
    text += "(" + std::string(condition.first_text());
    if (tag == ConditionTag::StringsEqual || tag == ConditionTag::StringsDiffer) {
        text += "," + std::string(condition.second_text());
    }
    return text + ")";
}

// Declared ahead of its body because block_list_text calls it and is called by it.
inline std::string block_text(const Statement& statement);

// An empty list gives an empty string, so a block without statements prints as "{}".
inline std::string block_list_text(const StatementList& statements) {
    std::string text;
    for (const Statement& statement : statements) {
        text += (text.empty() ? "" : "; ") + block_text(statement);
    }
    return text;
}

// Statements with their labels ("x: nop"), the nested lists of blocks in
// braces, instructions by their mnemonic alone.
inline std::string block_text(const Statement& statement) {
    std::string labels;
    // The head label comes first, then the others in their stored order, each with its own colon.
    if (statement.head().present()) {
        labels = std::string(statement.head().text) + ": ";
    }
    for (const Label& label : statement.labels()) {
        labels += std::string(label.text) + ": ";
    }
    const StatementBody& body = statement.body;
    std::string text;
    if (const auto* p = body_payload<ConditionalBody>(body)) {
        text = "If " + condition_text(p->condition) + " {" +
               block_list_text(p->arms.then_statements) + "}";
        // An else arm without statements leaves no trace, so the text cannot tell an empty else
        // from a missing one.
        if (!p->arms.else_statements.empty()) {
            text += " else {" + block_list_text(p->arms.else_statements) + "}";
        }
    } else if (const auto* p = body_payload<RepeatBody>(body)) {
        // describe_statement can print a Repeat too, but it goes down through describe_statements,
        // which drops labels. Taking the kind here keeps the labels of the nested statements.
        text = "Repeat " + tree(p->count) + " {" + block_list_text(p->body) + "}";
    } else if (const auto* p = body_payload<RepeatUntilBody>(body)) {
        text = "RepeatUntil " + tree(p->condition) + " {" + block_list_text(p->body) + "}";
    } else if (const auto* p = body_payload<WhileBody>(body)) {
        text = "While " + tree(p->condition) + " {" + block_list_text(p->body) + "}";
    } else if (const auto* p = body_payload<IrpBody>(body)) {
        text = "Irp " + std::string(p->parameter) + " [" + joined_names(p->values) + "] {" +
               block_list_text(p->body) + "}";
    } else if (const auto* p = body_payload<IrpcBody>(body)) {
        text = "Irpc " + std::string(p->parameter) + " [" + std::string(p->text) + "] {" +
               block_list_text(p->body) + "}";
    } else if (const auto* p = body_payload<MacroDefinitionBody>(body)) {
        text = "Macro " + std::string(p->name) + "(";
        for (std::size_t i = 0; i < p->parameters.size(); ++i) {
            text += (i == 0 ? "" : ",") + std::string(p->parameters[i]);
            // defaults runs parallel to parameters and must have an entry for each of them; an
            // unset entry prints the bare name, as in "(a,b=1)".
            if (p->defaults[i]) {
                text += "=" + std::string(*p->defaults[i]);
            }
        }
        text += ") {" + block_list_text(p->body.statements) + "}";
    } else if (statement.kind() == StatementKind::LeadingLabels) {
        // The word alone is enough, since whatever labels the statement carries are already in the
        // prefix.
        text = "Leading";
    } else if (statement.kind() == StatementKind::MacroCall) {
        text = "Call";
    } else if (const InstructionFields* p = instruction_of(statement)) {
        // Operands follow the mnemonic, each after a blank and in the form of describe, so D0 and
        // D1 add " D0 D1". The instruction's size is not printed; describe_statement shows it.
        text = std::string(p->mnemonic);
        for (const Operand& operand : p->operands) {
            text += " " + describe(operand);
        }
    } else {
        text = describe_statement(statement);
    }
    return labels + text;
}

// Same line form as described, for a caller that holds a plain record list instead of a sink.
inline std::vector<std::string> diagnostic_lines(const std::vector<Diagnostic>& records) {
    std::vector<std::string> lines;
    for (const Diagnostic& record : records) {
        lines.push_back(std::string(severity_name(record.severity)) + " " +
                        std::string(warning_category_name(record.category)) + ": " +
                        record.message);
    }
    return lines;
}

// A whole text parsed statement by statement with the parser kept, so that
// its knowledge can be looked at afterwards.
struct KeptParse {
    // Held by pointer, so that moving a KeptParse leaves the text and the parser that views it
    // where they are.
    std::unique_ptr<LexedText> lexed;
    StatementList statements;

    Parser& parser() { return lexed->parser; }
};

inline KeptParse parse_keeping_parser(std::string text, Dialect dialect = Dialect::Vasm) {
    KeptParse kept{lex_text(std::move(text), dialect), {}};
    Parser& parser = kept.lexed->parser;
    for (;;) {
        // Newlines are skipped before the test for Eof, so that blank lines at the end of the text
        // do not reach parse_statement.
        while (current_token(parser).kind.is(TokenTag::Newline)) {
            advance(parser);
        }
        if (current_token(parser).kind.is(TokenTag::Eof)) {
            break;
        }
        // A parse that gives no statement adds nothing and the loop goes on, so it ends only if
        // parse_statement moves the parser forward in that case as well. Messages collect in the
        // sink of the lexed text.
        if (auto statement = parse_statement(parser, kept.lexed->sink, false)) {
            kept.statements.push_back(std::move(*statement));
        }
    }
    return kept;
}

} // namespace asm_core::testing_support
