/*
 * Lexes a text, sets a parser over it and turns what the parser reads into short strings that
 * tests can compare. LexedText owns the text, the parser and the sink for the messages of both
 * stages. read_operand runs one parse_operand over such a text and returns the printed operand,
 * its span, the unread rest and the messages; check_operand holds these against an OperandCase.
 * tree prints expressions, and describe builds on it for operands with the help of index_text and
 * size_suffix.
 */
#pragma once

// Helpers of the parser tests: a lexed text with a parser over it, a short
// printed form of expression trees, and diagnostics as "severity category:
// message" lines.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "asm-core/src/model/definition_table.hpp"
#include "asm-core/src/model/expr.hpp"
#include "asm-core/src/model/operand.hpp"
#include "asm-core/src/model/string_value.hpp"
#include "asm-core/src/parse/lexer.hpp"
#include "asm-core/src/parse/lexer_profile.hpp"
#include "asm-core/src/parse/operand.hpp"
#include "asm-core/src/parse/parser.hpp"
#include "asm-core/src/source/dialect.hpp"
#include "asm-core/src/source/dialect_profile.hpp"
#include "asm-core/src/util/diagnostics.hpp"

namespace asm_core::testing_support {

// The text lives here, at a fixed address, as long as the parser that
// views it.
struct LexedText {
    // Declared before the parser, so that it is destroyed after it.
    std::string text;
    Parser parser;
    Diagnostics sink;

    // The argument is moved into the member first; the lexer and the parser then get the member,
    // never the argument, which is gone after construction.
    LexedText(std::string source, Dialect dialect) : text(std::move(source)) {
        ParseOptions options = dialect_pass_profile(dialect);
        // The lexer settings come from the same options that the parser gets below, so both stages
        // follow one set of dialect rules.
        SourceLexSettings lex = source_lex_settings(dialect, options);
        LexerState state = new_lexer_state(text, "t.s", lex.scan_flags);
        // Messages from lexing land in the same sink that later parsing uses, so described lists
        // them too.
        std::vector<Token> tokens = tokenize(state, sink);
        parser = new_parser(std::move(tokens), "t.s", text, options);
    }
};

// Made on the heap because a move of the object would move the string, and a short std::string
// keeps its characters inside itself, which would leave the parser's views behind.
inline std::unique_ptr<LexedText> lex_text(std::string text, Dialect dialect = Dialect::Vasm) {
    return std::make_unique<LexedText>(std::move(text), dialect);
}

// Parse-time definitions made as the definition directives make them.
inline void define_number(Parser& parser, std::string_view name, std::int64_t value,
                          bool local = false, std::string_view scope = "") {
    // The guard lives to the end of the function, so the definition is recorded while the table is
    // locked.
    auto guard = lock_definitions(parser.definitions);
    record_definition(*guard, name, local, scope, value);
}

// Unlike define_number it offers no local form: the name is recorded as non-local with an empty
// scope.
inline void define_string(Parser& parser, std::string_view name, StringValue value) {
    auto guard = lock_definitions(parser.definitions);
    record_value_definition(*guard, name, false, "", std::move(value));
}

inline std::string binary_op_name(BinaryOp op) {
    // Indexed by the number of the operator, so the names must keep the order of BinaryOp.
    constexpr std::string_view names[] = {"Add", "Sub", "Mul", "Div", "Mod", "And", "Or",
                                          "Xor", "Shl", "Shr", "Eq", "Ne", "Gt", "Lt",
                                          "Ge", "Le", "Sel", "List", "Lookup"};
    return std::string(names[static_cast<int>(op)]);
}

// Int as its value, Symbol as its name, LocalSymbol as L(name), other nodes
// as Name(children...).
inline std::string tree(const Expr& expr) {
    switch (expr.kind()) {
    case ExprKind::Int: return std::to_string(expr.int_value());
    // std::to_string writes six decimals, so 1.5 prints as "F(1.500000)".
    case ExprKind::Float: return "F(" + std::to_string(expr.float_value()) + ")";
    case ExprKind::Symbol: return std::string(expr.name());
    case ExprKind::LocalSymbol: return "L(" + std::string(expr.name()) + ")";
    case ExprKind::Pc: return "Pc";
    case ExprKind::Text: {
        // The bytes go into the output as they are, without escapes.
        auto bytes = expr.text();
        return "Text(" + std::string(bytes.begin(), bytes.end()) + ")";
    }
    case ExprKind::Empty: return "Empty";
    case ExprKind::Unary: {
        // In the order of UnaryOp, whose number is the index.
        constexpr std::string_view names[] = {"Neg", "Not", "HighBit"};
        return std::string(names[static_cast<int>(expr.unary_op())]) + "(" + tree(expr.left()) + ")";
    }
    case ExprKind::Binary:
        // Nesting shows the grouping that the parser chose: the sum of a and the product of 2 and
        // 3 gives "Add(a,Mul(2,3))".
        return binary_op_name(expr.binary_op()) + "(" + tree(expr.left()) + "," + tree(expr.right()) +
               ")";
    case ExprKind::HighWord: return "Hi(" + tree(expr.left()) + ")";
    case ExprKind::LowByte: return "Lo(" + tree(expr.left()) + ")";
    // The direction becomes a suffix, so label 1 looked for backward gives "Ref(1b)".
    case ExprKind::NumericLabelRef:
        return "Ref(" + std::to_string(expr.label_number()) +
               (expr.direction() == Direction::Backward ? "b)" : "f)");
    // Argument form and query kind print as numbers. The first text is read only if the query has
    // an argument, the second only for a TextPair.
    case ExprKind::Query: {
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

// No size gives an empty string, so callers can append the result without a test of their own.
inline std::string size_suffix(std::optional<m68k::OpSize> size) {
    return size ? std::string(".") + m68k::op_size_letter(*size) : std::string();
}

// D1.w, A0.l*4, D1.w*[SCALE]; an unresolved name as ?name.
inline std::string index_text(const IndexRegister& index) {
    std::string text;
    switch (index.kind) {
    case IndexKind::Data: text = "D" + std::to_string(index.reg); break;
    case IndexKind::Address: text = "A" + std::to_string(index.reg); break;
    case IndexKind::Unresolved: text = "?" + std::string(index.name); break;
    }
    text += size_suffix(index.size);
    // A scale kept as an expression takes precedence over the number and stands in brackets. A
    // scale of 1 prints nothing.
    if (index.scale_expr) {
        text += "*[" + tree(*index.scale_expr) + "]";
    } else if (index.scale != 1) {
        text += "*" + std::to_string(index.scale);
    }
    return text;
}

// Upper case and padded with zeros to at least the given digits: 0x70F with 4 digits gives "070F".
// The buffer has room for 15 characters and the end mark, more than the 8 digits of a 32-bit
// value.
inline std::string hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// An operand in a short Motorola-like form: D3, (8,A0,D1.l*4), Abs.w(x),
// ([8,A0],D1.w,16), List(070F) ...
inline std::string describe(const Operand& operand) {
    auto reg = [](char letter, unsigned n) { return std::string(1, letter) + std::to_string(n); };
    // Serves both memory-indirect kinds, whose payloads share these field names. With 8, A0, D1.w
    // and an outer 16, pre gives "([8,A0,D1.w],16)" and otherwise "([8,A0],D1.w,16)"; the index
    // moves across the bracket.
    auto memory = [&](const auto& m, bool pre) {
        // pc_base is tested first, so it wins over a base register; "-" marks a missing base, and
        // likewise a missing index below.
        std::string base = m.pc_base ? "PC" : m.base ? reg('A', *m.base) : "-";
        std::string index = m.index ? index_text(*m.index) : "-";
        std::string bd = tree(m.bd) + size_suffix(m.bd_size);
        if (pre) {
            return "([" + bd + "," + base + "," + index + "]," + tree(m.od) + ")";
        }
        return "([" + bd + "," + base + "]," + index + "," + tree(m.od) + ")";
    };
    // Each case dereferences the payload type that belongs to its kind without a test for null, so
    // a new kind must be paired with its own payload type.
    switch (operand.kind()) {
    case OperandKind::DataRegister: return reg('D', operand_payload<DataRegisterOperand>(operand)->reg);
    case OperandKind::AddressRegister:
        return reg('A', operand_payload<AddressRegisterOperand>(operand)->reg);
    case OperandKind::StackPointer: return "SP";
    case OperandKind::Indirect: return "(" + reg('A', operand_payload<IndirectOperand>(operand)->reg) + ")";
    case OperandKind::PostIncrement:
        return "(" + reg('A', operand_payload<PostIncrementOperand>(operand)->reg) + ")+";
    case OperandKind::PreDecrement:
        return "-(" + reg('A', operand_payload<PreDecrementOperand>(operand)->reg) + ")";
    case OperandKind::Displacement: {
        // Only the displacement comes from the payload; its written size and the base register are
        // read from the operand itself.
        const auto& p = *operand_payload<DisplacementOperand>(operand);
        return "(" + tree(p.disp) + size_suffix(operand.written_size) + "," +
               reg('A', operand.base_reg) + ")";
    }
    case OperandKind::Indexed: {
        const auto& p = *operand_payload<IndexedOperand>(operand);
        return "(" + tree(p.disp) + size_suffix(p.disp_size) + "," + reg('A', p.reg) + "," +
               index_text(p.index) + ")";
    }
    case OperandKind::BaseSuppressedIndexed: {
        const auto& p = *operand_payload<BaseSuppressedIndexedOperand>(operand);
        // A suppressed base can still carry a register number, shown as ZA and the number, while
        // "-" means that none was recorded.
        std::string base = p.base_field ? "ZA" + std::to_string(*p.base_field) : "-";
        return "(" + tree(p.disp) + "," + base + "," + index_text(p.index) + ")";
    }
    case OperandKind::MemoryIndirect:
        return memory(*operand_payload<MemoryIndirectOperand>(operand), false);
    case OperandKind::MemoryIndirectPreIndexed:
        return memory(*operand_payload<MemoryIndirectPreIndexedOperand>(operand), true);
    case OperandKind::PcDisplacement:
        return "(" + tree(operand_payload<PcDisplacementOperand>(operand)->disp) + ",PC)";
    case OperandKind::PcIndexed: {
        const auto& p = *operand_payload<PcIndexedOperand>(operand);
        return "(" + tree(p.disp) + size_suffix(p.disp_size) + ",PC," + index_text(p.index) + ")";
    }
    case OperandKind::AbsoluteShort:
        return "Abs.w(" + tree(operand_payload<AbsoluteShortOperand>(operand)->addr) + ")";
    case OperandKind::Absolute: {
        const auto& p = *operand_payload<AbsoluteOperand>(operand);
        // Abs.l( appears only if the operand reports a written long size. The separate kind
        // AbsoluteLong prints as AbsLong(, so the two cannot be confused.
        return std::string(operand.long_written() ? "Abs.l(" : "Abs(") + tree(p.addr) + ")";
    }
    case OperandKind::Immediate: return "#" + tree(operand_payload<ImmediateOperand>(operand)->value);
    case OperandKind::RawFpuImmediate: {
        const auto& p = *operand_payload<RawFpuImmediateOperand>(operand);
        std::string text = "Raw" + std::to_string(p.byte_count) + "{";
        for (const auto& word : p.words) {
            for (std::uint8_t byte : word) {
                text += hex(byte, 2);
            }
            // The last word is found by its address, not its content, so equal words do not close
            // the brace early. This needs the loop to take each word by reference.
            text += word.data() == p.words.back().data() ? "}" : " ";
        }
        return text;
    }
    case OperandKind::FpRegister: return "FP" + std::to_string(operand_payload<FpRegisterOperand>(operand)->reg);
    case OperandKind::SpecialRegister:
        return "Special(" + std::string(operand_payload<SpecialRegisterOperand>(operand)->name) + ")";
    case OperandKind::FpControlList:
        return "FpCtl(" + std::to_string(operand_payload<FpControlListOperand>(operand)->mask) + ")";
    case OperandKind::RegisterList:
        // Four hex digits show a 16-bit register mask in full; the list of FP registers below uses
        // two, and the FP control mask prints in decimal.
        return "List(" + hex(operand_payload<RegisterListOperand>(operand)->mask, 4) + ")";
    case OperandKind::FpRegisterList:
        return "FpList(" + hex(operand_payload<FpRegisterListOperand>(operand)->mask, 2) + ")";
    case OperandKind::DataRegisterPair: {
        const auto& p = *operand_payload<DataRegisterPairOperand>(operand);
        return reg('D', p.first) + ":" + reg('D', p.second);
    }
    case OperandKind::FpRegisterPair: {
        const auto& p = *operand_payload<FpRegisterPairOperand>(operand);
        return "FP" + std::to_string(p.first) + ":FP" + std::to_string(p.second);
    }
    case OperandKind::IndirectPair: {
        const auto& p = *operand_payload<IndirectPairOperand>(operand);
        // Each half may be a data or an address register on its own, so the letters are chosen
        // separately, as in "(A0):(D1)".
        return "(" + reg(p.first_is_address ? 'A' : 'D', p.first) + "):(" +
               reg(p.second_is_address ? 'A' : 'D', p.second) + ")";
    }
    case OperandKind::Empty: return "Empty";
    case OperandKind::MacShift: return operand_payload<MacShiftOperand>(operand)->left ? "<<" : ">>";
    case OperandKind::AbsoluteLong:
        return "AbsLong(" + tree(operand_payload<AbsoluteLongOperand>(operand)->addr) + ")";
    }
    return "?";
}

// The source text a span covers.
inline std::string spanned(const LexedText& lexed, ExprSpan span) {
    // Checked before the cut, because substr throws on a start past the end of the text, and a
    // start after the end would turn into a huge length. The marker makes a test fail with
    // readable text instead.
    if (span.start > span.end || span.end > lexed.text.size()) {
        return "<bad span>";
    }
    return lexed.text.substr(span.start, span.end - span.start);
}

// The source text from the current token on (what a reader left).
inline std::string rest_of(const LexedText& lexed) {
    // Works from the start offset of the token the parser stands on. A token at or past the end of
    // the text leaves an empty string.
    const Token& token = current_token(lexed.parser);
    return token.start < lexed.text.size() ? lexed.text.substr(token.start) : std::string();
}

// One line for each record, in the order the sink holds them, lexer messages included.
inline std::vector<std::string> described(const Diagnostics& sink) {
    std::vector<std::string> lines;
    for (const Diagnostic& record : sink.records) {
        lines.push_back(std::string(severity_name(record.severity)) + " " +
                        std::string(warning_category_name(record.category)) + ": " + record.message);
    }
    return lines;
}

// Owns copies of everything, because the lexed text and its parser are destroyed when read_operand
// returns.
struct OperandRead {
    std::string operand;  // as `describe` prints it
    std::string span;     // the source text the operand's span covers
    std::string rest;     // what is left on the line
    std::vector<std::string> diagnostics;
};

// Reads one operand of the text (after a leading blank, so that no
// line-start rule of the lexer applies). The parser knows the register
// aliases ptr (A3) and cnt (D5).
inline OperandRead read_operand(std::string_view text, Dialect dialect = Dialect::Vasm) {
    // The added blank moves every offset by one, but spans and the rest are cut from the text with
    // the blank in it, so they still match.
    auto lexed = lex_text(" " + std::string(text), dialect);
    // Register numbers count data registers from 0 and address registers from 8: 11 is 8 + 3, so
    // A3, and 5 is D5.
    set_register_alias(lexed->parser, "ptr", 11);
    set_register_alias(lexed->parser, "cnt", 5);
    Operand operand = parse_operand(lexed->parser, lexed->sink);
    // The rest depends on where the parser stopped, so it is taken after parse_operand has run.
    return {describe(operand), spanned(*lexed, operand.span), rest_of(*lexed), described(lexed->sink)};
}

// The expected strings have the forms of the matching OperandRead fields; no field for messages
// exists, as check_operand accepts none.
struct OperandCase {
    const char* text;
    const char* operand;
    const char* span;
    const char* rest;
    Dialect dialect = Dialect::Vasm;
};

// Reads the case's operand and expects its form, span and rest, and no
// diagnostic.
inline void check_operand(const OperandCase& c) {
    // The trace stays active until the function returns, so a failure in a table of cases names
    // the text and dialect it belongs to.
    SCOPED_TRACE(std::string(c.text) + " in dialect " + std::to_string(static_cast<int>(c.dialect)));
    OperandRead r = read_operand(c.text, c.dialect);
    // The left side is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(r.operand, c.operand);
    EXPECT_EQ(r.span, c.span);
    EXPECT_EQ(r.rest, c.rest);
    // The part after << is evaluated only when the check fails, and then the list has a first
    // message to show.
    EXPECT_TRUE(r.diagnostics.empty()) << r.diagnostics.front();
}

} // namespace asm_core::testing_support
