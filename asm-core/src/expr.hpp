#pragma once

// The expression tree that the statement parser builds and the evaluator,
// the encoders and the pass driver read. Children are owned by their parent;
// names are views into the source text, which outlives the tree; only `Text`
// owns its bytes.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "asm-core/src/token.hpp"

namespace asm_core {

enum class ExprKind : std::uint8_t {
    Int = 0,
    Float = 1,
    Symbol = 2,
    LocalSymbol = 3,  // qualified with the current scope before lookup
    Pc = 4,
    Text = 5,
    Empty = 6,        // empty operand; also the end of a list chain
    Unary = 7,
    Binary = 8,
    HighWord = 9,     // bits 16 to 31 of the child
    LowByte = 10,     // bits 0 to 7 of the child
    NumericLabelRef = 11,
    Query = 12,
};

enum class UnaryOp : std::uint8_t {
    Neg = 0,
    Not = 1,
    HighBit = 2,
};

enum class BinaryOp : std::uint8_t {
    Add = 0,
    Sub = 1,
    Mul = 2,
    Div = 3,
    Mod = 4,
    And = 5,
    Or = 6,
    Xor = 7,
    Shl = 8,
    Shr = 9,
    Eq = 10,
    Ne = 11,
    Gt = 12,
    Lt = 13,
    Ge = 14,
    Le = 15,
    StrSelect = 16,  // two operands joined by one colon
    StrList = 17,    // one link of a parenthesised list literal
    StrLookup = 18,  // two operands joined by two colons
};

enum class QueryArg : std::uint8_t {
    Name = 0,
    TextPair = 1,
    NoArg = 2,
};

enum class QueryKind : std::uint8_t {
    Defined = 0,
    Referenced = 1,
    Streq = 2,
    Macdef = 3,
    Abscount = 4,
    Date = 5,
    Time = 6,
    Filesize = 7,
    Invalid = 8,
};

struct ExprSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const ExprSpan&, const ExprSpan&) = default;
};

struct Expr {
    ExprKind kind = ExprKind::Empty;
    ExprSpan span;
    std::int64_t int_value = 0;            // Int
    double float_value = 0.0;              // Float
    std::string_view name;                 // Symbol, LocalSymbol; Query's name or first text
    std::string_view second_name;          // Query's second text (TextPair)
    std::vector<std::uint8_t> text;        // Text: the literal's bytes as the source holds them
    std::uint32_t label_number = 0;        // NumericLabelRef
    Direction direction = Direction::Backward;
    UnaryOp unary_op = UnaryOp::Neg;
    BinaryOp binary_op = BinaryOp::Add;
    QueryKind query_kind = QueryKind::Invalid;
    QueryArg query_arg = QueryArg::NoArg;
    std::unique_ptr<Expr> left;   // the child of Unary, HighWord, LowByte; Binary's left
    std::unique_ptr<Expr> right;  // Binary's right

    Expr() = default;
    Expr(Expr&&) noexcept = default;
    Expr& operator=(Expr&&) noexcept = default;
    // List literals are long right-leaning chains: they are taken apart in a
    // loop, not by recursion.
    ~Expr();

    // A Symbol or LocalSymbol node.
    bool is_name() const { return kind == ExprKind::Symbol || kind == ExprKind::LocalSymbol; }

    static Expr integer(std::int64_t value, ExprSpan span = {});
    static Expr floating(double value, ExprSpan span = {});
    static Expr symbol(std::string_view name, ExprSpan span = {});
    static Expr local_symbol(std::string_view name, ExprSpan span = {});
    static Expr pc(ExprSpan span = {});
    static Expr text_literal(std::vector<std::uint8_t> bytes, ExprSpan span = {});
    static Expr text_literal(std::string_view bytes, ExprSpan span = {});
    static Expr empty(ExprSpan span = {});
    static Expr unary(UnaryOp op, Expr child, ExprSpan span = {});
    static Expr binary(BinaryOp op, Expr left, Expr right, ExprSpan span = {});
    static Expr high_word(Expr child, ExprSpan span = {});
    static Expr low_byte(Expr child, ExprSpan span = {});
    static Expr numeric_label_ref(std::uint32_t number, Direction direction, ExprSpan span = {});
    static Expr query_name(QueryKind kind, std::string_view name, ExprSpan span = {});
    static Expr query_text_pair(QueryKind kind, std::string_view first, std::string_view second,
                                ExprSpan span = {});
    static Expr query_no_arg(QueryKind kind, ExprSpan span = {});
};

// A deep copy of a tree.
Expr clone_expr(const Expr& expr);

} // namespace asm_core
