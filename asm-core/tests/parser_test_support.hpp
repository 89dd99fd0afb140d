/*
 * Turns source text into a parser ready for use and turns results back into plain strings that
 * tests can compare. lex_text runs the lexer under a dialect's settings and hands the tokens to a
 * parser. The define helpers then add entries to that parser's definition table, so they must run
 * before the parsing that should see them. Afterwards tree prints an expression recursively and
 * described prints the collected diagnostics.
 */
#pragma once

// Helpers of the parser tests: a lexed text with a parser over it, a short
// printed form of expression trees, and diagnostics as "severity category:
// message" lines.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/src/definition_table.hpp"
#include "asm-core/src/diagnostics.hpp"
#include "asm-core/src/dialect.hpp"
#include "asm-core/src/dialect_profile.hpp"
#include "asm-core/src/expr.hpp"
#include "asm-core/src/lexer.hpp"
#include "asm-core/src/lexer_profile.hpp"
#include "asm-core/src/parser.hpp"
#include "asm-core/src/string_value.hpp"

namespace asm_core::testing_support {

// The text lives here, at a fixed address, as long as the parser that
// views it.
struct LexedText {
    std::string text;
    Parser parser;
    Diagnostics sink;

    // Lexer and parser are given the member text, not the source parameter, which is gone once
    // construction ends. The parser is assigned last because it needs the finished tokens; the
    // same options shape both lexing and parsing.
    LexedText(std::string source, Dialect dialect) : text(std::move(source)) {
        ParseOptions options = dialect_pass_profile(dialect);
        SourceLexSettings lex = source_lex_settings(dialect, options);
        LexerState state = new_lexer_state(text, "t.s", lex.scan_flags);
        std::vector<Token> tokens = tokenize(state, sink);
        parser = new_parser(std::move(tokens), "t.s", text, options);
    }
};

// Held by pointer so that the object stays put: moving a short std::string can move its
// characters, leaving views into them dangling.
inline std::unique_ptr<LexedText> lex_text(std::string text, Dialect dialect = Dialect::Vasm) {
    return std::make_unique<LexedText>(std::move(text), dialect);
}

// Parse-time definitions made as the definition directives make them.
inline void define_number(Parser& parser, std::string_view name, std::int64_t value,
                          bool local = false, std::string_view scope = "") {
    // The guard holds the table's lock until the function returns, so a caller must not already
    // hold it.
    auto guard = lock_definitions(parser.definitions);
    record_definition(*guard, name, local, scope, value);
}

inline void define_string(Parser& parser, std::string_view name, StringValue value) {
    auto guard = lock_definitions(parser.definitions);
    record_value_definition(*guard, name, false, "", std::move(value));
}

// The enumerator's value is the index, so the names must follow the order of BinaryOp, and op must
// lie within 0 to 18. Value 7, for instance, gives Xor.
inline std::string binary_op_name(BinaryOp op) {
    constexpr std::string_view names[] = {"Add", "Sub", "Mul", "Div", "Mod", "And", "Or",
                                          "Xor", "Shl", "Shr", "Eq", "Ne", "Gt", "Lt",
                                          "Ge", "Le", "Sel", "List", "Lookup"};
    return std::string(names[static_cast<int>(op)]);
}

// Int as its value, Symbol as its name, LocalSymbol as L(name), other nodes
// as Name(children...).
inline std::string tree(const Expr& expr) {
    // Operands are printed by recursion, so nesting shows as parentheses: an Add over the symbol a
    // and the integer 2 gives Add(a,2).
    switch (expr.kind()) {
    case ExprKind::Int: return std::to_string(expr.int_value());
    // std::to_string writes six decimals, so 1.5 appears as F(1.500000).
    case ExprKind::Float: return "F(" + std::to_string(expr.float_value()) + ")";
    case ExprKind::Symbol: return std::string(expr.name());
    case ExprKind::LocalSymbol: return "L(" + std::string(expr.name()) + ")";
    case ExprKind::Pc: return "Pc";
    case ExprKind::Text: {
        auto bytes = expr.text();
        return "Text(" + std::string(bytes.begin(), bytes.end()) + ")";
    }
    case ExprKind::Empty: return "Empty";
    case ExprKind::Unary: {
        // Indexed by the enumerator's value as well, so the order must match the unary operators.
        constexpr std::string_view names[] = {"Neg", "Not", "HighBit"};
        return std::string(names[static_cast<int>(expr.unary_op())]) + "(" + tree(expr.left()) + ")";
    }
    case ExprKind::Binary:
        return binary_op_name(expr.binary_op()) + "(" + tree(expr.left()) + "," + tree(expr.right()) +
               ")";
    case ExprKind::HighWord: return "Hi(" + tree(expr.left()) + ")";
    case ExprKind::LowByte: return "Lo(" + tree(expr.left()) + ")";
    case ExprKind::NumericLabelRef:
        // The closing letter gives the direction: label 1 searched backward prints Ref(1b),
        // forward Ref(1f).
        return "Ref(" + std::to_string(expr.label_number()) +
               (expr.direction() == Direction::Backward ? "b)" : "f)");
    case ExprKind::Query: {
        // Argument form and query kind appear as enumerator numbers, so reordering either enum
        // changes the expected strings. The texts follow only where the form has them: none for
        // NoArg, two for TextPair, otherwise one.
        std::string text = "Query(" + std::to_string(static_cast<int>(expr.query_arg())) + "," +
                           std::to_string(static_cast<int>(expr.query_kind()));
        if (expr.query_arg() != QueryArg::NoArg) {
            text += "," + std::string(expr.query_first());
        }
        if (expr.query_arg() == QueryArg::TextPair) {
            text += "," + std::string(expr.query_second());
        }
        return text + ")";
    }
    }
    return "?";
}

inline std::vector<std::string> described(const Diagnostics& sink) {
    std::vector<std::string> lines;
    for (const Diagnostic& record : sink.records) {
        // Positions are left out, so a test that cares where a report points must look at the
        // records themselves.
        lines.push_back(std::string(severity_name(record.severity)) + " " +
                        std::string(warning_category_name(record.category)) + ": " + record.message);
    }
    return lines;
}

} // namespace asm_core::testing_support
